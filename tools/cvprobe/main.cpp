// cvprobe: opens one media file through CvTagIo and dumps its compartments as XML, inserts compartments
// from an XML text, or removes compartments.
#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr std::uint32_t kTiffEmbedsExif = 42;
// Exit code after a save that failed or was refused for a read-only file.
constexpr int kExitSaveFailed = 3;
// Exit code when the file holds compartments and none of them could be read.
constexpr int kExitNothingRead = 4;
// Exit code when CvTagIo refused an insert or a removal (the rest was still done and saved).
constexpr int kExitRefused = 5;

// The codes that say a compartment is not in the file, or that the file kind has no place for it:
// nothing to read, insert or remove, which is not a failure.
bool AbsentCode(uint32_t code) {
    return code >= 32 && code <= 37;
}

std::string ErrorText(uint32_t code) {
    char *text = CvTagIoConvertUTF16toUTF8(CvTagIoErrStr(code), 0);
    std::string out = text ? text : "";
    delete[] text;
    return out;
}

// Tells on standard error that CvTagIo refused an operation; true when it did.
bool Refused(CvTagIoHandle *h, int32_t ok, const char *what) {
    if (ok)
        return false;
    const uint32_t code = CvTagIoGetLastError(h);
    if (AbsentCode(code))
        return false;
    std::fprintf(stderr, "%s failed, TIO error %u - %s\n", what, code, ErrorText(code).c_str());
    return true;
}

int g_debug = 0;

void Usage(const char *program) {
    std::fprintf(stderr, "Usage: %s [-idv ][-I input][-r 'aeixsm'][-O output] image\n", program);
    static const char *const kLines[] = {"-i\tinsert metadata\n",
                                         "-I\tinput file for metadata to insert (default stdin).\n",
                                         "-O\toutput file for extracted metadata (default stdout).\n",
                                         "-r\tremove metadata\n",
                                         "\ta -> all\n",
                                         "\te -> Exif\n",
                                         "\ti -> Iptc\n",
                                         "\tp -> Photoshop\n",
                                         "\tx -> XMP\n",
                                         "\ts -> CVMD\n",
                                         "\t3 -> MP3(ID3)\n",
                                         "-d\tTurn on debugging\n",
                                         "-v\tPrint CvTagIo Version\n"};
    for (const char *line : kLines)
        std::fputs(line, stderr);
}

// Where the EXIF of a TIFF file cannot be taken out of its directories, the EXIF fields are dropped
// from its XML and the rest inserted back.
bool RewriteExifWithoutExifFields(CvTagIoHandle *h) {
    char *xml = CvTagIoExtractExifXml(h, 0x28000000u, "xML9", 32);
    if (!xml)
        return Refused(h, 0, "Reading the EXIF to remove its fields");
    std::string out;
    const char *p = xml;
    while (*p) {
        if (std::strncmp(p, "<exif:", 6) == 0) {
            const char *name_end = p + 1;
            while (*name_end && *name_end != ' ' && *name_end != '\t' && *name_end != '>')
                ++name_end;
            const std::string end_tag = "</" + std::string(p + 1, name_end) + ">";
            const char *end = std::strstr(name_end, end_tag.c_str());
            if (end) {
                p = end + end_tag.size();
                continue;
            }
        }
        out += *p++;
    }
    const int32_t ok = CvTagIoInsertExifXml(h, out.c_str());
    CvMarkup_xml_free(xml);
    return Refused(h, ok, "Remove EXIF");
}

// True when the removal was refused.
bool RemoveExif(CvTagIoHandle *h) {
    if (CvTagIoRemoveExif(h))
        return false;
    if (CvTagIoGetLastError(h) == kTiffEmbedsExif)
        return RewriteExifWithoutExifFields(h);
    return Refused(h, 0, "Remove EXIF");
}

struct InsertEntry {
    const char *name;
    int32_t (*insert)(CvTagIoHandle *, const char *);
    bool *present;
};

// Hands each compartment element of the text to its insert call; true when one was handed over.
// `refused` tells whether CvTagIo refused an insert or a removal.
bool InsertElements(CvTagIoHandle *h, const std::string &text, bool remove_missing, bool &refused) {
    bool own = false, exif = false, iptc = false, xmp = false;
    const InsertEntry table[] = {{"cv:cvmd", CvTagIoInsertCvXml, &own},
                                 {"cv:exif", CvTagIoInsertExifXml, &exif},
                                 {"cv:iptc", CvTagIoInsertIptcXml, &iptc},
                                 {"cv:id3", CvTagIoInsertId3Xml, nullptr},
                                 {"x:xmpmeta", CvTagIoInsertXmp, &xmp}};
    bool inserted = false;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t start = text.find('<', pos);
        if (start == std::string::npos)
            break;
        const InsertEntry *entry = nullptr;
        for (const InsertEntry &e : table)
            if (strncasecmp(text.c_str() + start + 1, e.name, std::strlen(e.name)) == 0) {
                entry = &e;
                break;
            }
        if (!entry) {
            pos = start + 1;
            continue;
        }
        const std::size_t name_len = std::strlen(entry->name);
        if (g_debug > 0)
            std::printf("Debug: found '%s' start\n", entry->name);
        const std::size_t gt = text.find('>', start + 1 + name_len);
        if (gt == std::string::npos) {
            if (g_debug > 0)
                std::printf("Error: failed to find '>' for '%s' element\n", entry->name);
            break;
        }
        std::size_t end = std::string::npos;
        if (text[gt - 1] == '/') {
            if (g_debug > 0)
                std::printf("Debug: empty '%s' element\n", entry->name);
            end = gt + 1;
            pos = gt;
        } else {
            for (std::size_t q = text.find('<', gt); q != std::string::npos; q = text.find('<', q + 1)) {
                if (text[q + 1] != '/')
                    continue;
                if (strncasecmp(text.c_str() + q + 2, entry->name, name_len) == 0) {
                    if (g_debug > 0)
                        std::printf("Debug: found '%s' end\n", entry->name);
                    end = q + 2 + name_len + 1;
                    pos = q + 2;
                    break;
                }
            }
            if (end == std::string::npos) {
                if (g_debug > 0)
                    std::printf("Error: failed to find  '%s' end\n", entry->name);
                break;
            }
        }
        const std::string element = text.substr(start, std::min(end, text.size()) - start);
        if (!entry->insert(h, element.c_str())) {
            const uint32_t code = CvTagIoGetLastError(h);
            std::fprintf(stderr, "Insert XML failed, TIOError x%x\n", code);
            refused = refused || !AbsentCode(code);
        }
        inserted = true;
        if (remove_missing && entry->present)
            *entry->present = true;
    }
    if (remove_missing) {
        if (!own)
            refused = Refused(h, CvTagIoRemoveCvXml(h), "Remove CVMD") || refused;
        if (!iptc)
            refused = Refused(h, CvTagIoRemoveIptc(h), "Remove IPTC") || refused;
        if (!exif)
            refused = RemoveExif(h) || refused;
        if (!xmp)
            refused = Refused(h, CvTagIoRemoveXmp(h), "Remove XMP") || refused;
    }
    return inserted;
}

std::string ReadAll(std::FILE *f) {
    std::string text;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    // The text is read as one NUL-terminated string, as the insert calls take it.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// True when a removal was refused.
bool Remove(CvTagIoHandle *h, const std::string &letters) {
    const std::string which = letters == "a" ? "eipxs3" : letters;
    const auto has = [&](char c) { return which.find(c) != std::string::npos; };
    bool refused = false;
    if (has('i'))
        refused = Refused(h, CvTagIoRemoveIptc(h), "Remove IPTC") || refused;
    if (has('e'))
        refused = RemoveExif(h) || refused;
    if (has('x'))
        refused = Refused(h, CvTagIoRemoveXmp(h), "Remove XMP") || refused;
    if (has('s'))
        refused = Refused(h, CvTagIoRemoveCvXml(h), "Remove CVMD") || refused;
    if (has('p'))
        refused = Refused(h, CvTagIoRemovePhotoshop(h), "Remove Photoshop") || refused;
    if (has('3'))
        refused = Refused(h, CvTagIoRemoveId3(h), "Remove ID3") || refused;
    return refused;
}

// Dumps what can be read and tells on standard error of each compartment that the file holds but that
// could not be read; false when there was such a compartment and nothing was dumped.
bool Dump(CvTagIoHandle *h, std::FILE *out, int32_t limit, const char *media) {
    const uint32_t present = CvTagIoPresent(h);
    int32_t unused = 0;
    struct Compartment {
        const char *name;
        uint32_t bit;
        char *(*extract)(CvTagIoHandle *, int32_t, int32_t *);
    } const compartments[] = {
        {"EXIF", CVTAGIO_HAS_EXIF,
         [](CvTagIoHandle *h, int32_t m, int32_t *) { return CvTagIoExtractExifXml(h, 0, "xML8", m); }},
        {"IPTC", CVTAGIO_HAS_IPTC, [](CvTagIoHandle *h, int32_t, int32_t *) { return CvTagIoExtractIptcXml(h); }},
        {"XMP", CVTAGIO_HAS_XMP, [](CvTagIoHandle *h, int32_t, int32_t *) { return CvTagIoExtractXmp(h); }},
        {"CVMD", CVTAGIO_HAS_CVMD, [](CvTagIoHandle *h, int32_t, int32_t *) { return CvTagIoExtractCvXml(h); }},
        {"ID3", CVTAGIO_HAS_ID3, [](CvTagIoHandle *h, int32_t, int32_t *f) { return CvTagIoExtractId3Xml(h, f); }},
        {"MP3", CVTAGIO_HAS_MP3, [](CvTagIoHandle *h, int32_t, int32_t *) { return CvTagIoExtractMp3Xml(h); }},
    };
    bool opened = false, failed = false;
    for (const Compartment &c : compartments) {
        char *text = c.extract(h, limit, &unused);
        if (!text) {
            if (present & c.bit) {
                const uint32_t code = CvTagIoGetLastError(h);
                std::fprintf(stderr, "Could not read the %s of %s, TIO error %u - %s\n", c.name, media, code,
                             ErrorText(code).c_str());
                failed = true;
            }
            continue;
        }
        if (!opened)
            std::fputs("<xml>\n", out);
        opened = true;
        std::fputs(text, out);
        std::fputs("\n", out);
        CvMarkup_xml_free(text);
    }
    if (opened)
        std::fputs("</xml>\n", out);
    return opened || !failed;
}

bool ReadOnly(const char *path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

struct Options {
    int insert = 0; // -i or -I given
    bool remove_missing = false;
    const char *input_path = nullptr;
    const char *output_path = nullptr;
    const char *remove_letters = nullptr;
    int32_t limit = -1;
    bool version = false; // -v: print the version and do nothing else
};

// Reads the options up to the media file's name; stops at -v.
Options ParseOptions(int argc, char **argv) {
    Options o;
    int c;
    while ((c = getopt(argc, argv, "diAI:m:O:r:v")) != -1) {
        switch (c) {
        case 'd':
            ++g_debug;
            break;
        case 'i':
            ++o.insert;
            break;
        case 'A':
            o.remove_missing = true;
            break;
        case 'I':
            ++o.insert;
            o.input_path = optarg;
            break;
        case 'm':
            o.limit = static_cast<int32_t>(std::atoi(optarg));
            break;
        case 'O':
            o.output_path = optarg;
            break;
        case 'r':
            o.remove_letters = optarg;
            break;
        case 'v':
            o.version = true;
            return o;
        default:
            std::fprintf(stderr, "?? getopt returned character code 0%o ??\n", static_cast<unsigned>(c));
            break;
        }
    }
    return o;
}

void PrintVersion() {
    const uint32_t v = CvTagIoVersion();
    std::printf("CvTagIo Version %d.%d.%d.%d\n", int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF));
}

// Inserts, removes or dumps as the options ask; `save` says whether the file changed. Returns the exit
// code of the work: 1 when the input file cannot be opened, kExitRefused or kExitNothingRead.
int Work(CvTagIoHandle *h, const Options &o, std::FILE *out, const char *program, const char *media, bool &save) {
    save = false;
    bool refused = false;
    if (o.insert > 0) {
        std::FILE *in = stdin;
        if (o.input_path && !(in = std::fopen(o.input_path, "rb"))) {
            std::fprintf(stderr, "Failed to open %s for input\n", o.input_path);
            Usage(program);
            return 1;
        }
        save = InsertElements(h, ReadAll(in), o.remove_missing, refused);
        if (in != stdin)
            std::fclose(in);
    } else if (o.remove_letters) {
        refused = Remove(h, o.remove_letters);
        save = true;
    } else if (!Dump(h, out, o.limit, media)) {
        return kExitNothingRead;
    }
    return refused ? kExitRefused : 0;
}

// Closes the file, saving it when it changed and may be written; returns the exit code.
int SaveAndClose(CvTagIoHandle *h, const char *media, bool save) {
    int exit_code = 0;
    if (save && ReadOnly(media)) {
        save = false;
        std::fprintf(stderr, "Error: Image %s is read-only\n", media);
        exit_code = kExitSaveFailed;
    }
    const uint32_t result = CvTagIoClose(h, nullptr, save ? 1 : 0, nullptr);
    if (result != 0) {
        std::fprintf(stderr, "Failed to save new metadata for %s, TIO error %u - %s\n", media, result,
                     ErrorText(result).c_str());
        exit_code = kExitSaveFailed;
    }
    return exit_code;
}

} // namespace

int main(int argc, char **argv) {
    const Options options = ParseOptions(argc, argv);
    if (options.version) {
        PrintVersion();
        return 0;
    }
    if (optind >= argc) {
        Usage(argv[0]);
        return 1;
    }
    const char *media = argv[optind];

    std::FILE *out = stdout;
    if (options.output_path && !(out = std::fopen(options.output_path, "wb+"))) {
        std::fprintf(stderr, "Failed to open %s for output\n", options.output_path);
        Usage(argv[0]);
        return 1;
    }
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(media, "a", "rb", 0);
    if (!h) {
        std::fprintf(stderr, "%s: Failed to open '%s', error %d\n", argv[0], media, errno);
        if (out != stdout)
            std::fclose(out);
        return 2;
    }

    bool save = false;
    int exit_code = Work(h, options, out, argv[0], media, save);
    if (exit_code == 1) {
        CvTagIoClose(h, nullptr, 0, nullptr);
    } else if (const int saved = SaveAndClose(h, media, save); saved != 0) {
        exit_code = saved;
    }
    if (out != stdout)
        std::fclose(out);
    return exit_code;
}
