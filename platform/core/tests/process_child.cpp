// Helper started by the process tests: writes the descriptors it inherited and the arguments it got to
// the file named by its first argument, each entry ended by a NUL, the descriptors first.
#include <cstdio>
#include <dirent.h>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2)
        return 2;
    std::string out = "fds:";
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] != '.' && std::stoi(e->d_name) != dirfd(d))
                out += std::string(" ") + e->d_name;
        }
        closedir(d);
    }
    out += '\0';
    for (int i = 2; i < argc; ++i) {
        out += argv[i];
        out += '\0';
    }
    FILE *f = std::fopen(argv[1], "wb");
    if (!f)
        return 3;
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    return 7;
}
