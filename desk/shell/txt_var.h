// A sectioned text file kept line by line: section lines "[name]" and key lines "key value,value ...".
// Lines that are not asked about (comments, unknown keys, other sections) are written back unchanged and
// in place. Shared by the main program and CvWatch, so it uses nothing of the GUI or the store.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

class CTxtVar {
public:
    // At most this many tokens are taken from one line.
    static constexpr int kMaxTokens = 20;

    CTxtVar() = default;
    CTxtVar(const CTxtVar &) = delete;
    CTxtVar &operator=(const CTxtVar &) = delete;
    // Writes the file when it was changed since the last save.
    virtual ~CTxtVar();

    // Writes the lines (CR LF after each) by replacing the file. 0, or -1 when it cannot be written (the
    // old file then stays as it was). Does nothing and answers 0 when no file was loaded.
    virtual int Save();
    // Reads the file's lines (LF or CR LF, trailing blanks dropped). 0, or -1 when the path is empty or
    // the file cannot be read; the path is kept in either case, so that Save creates the file.
    virtual int Load(const std::filesystem::path &path);

    // Finds the key line of `key` in `section`: 0 and its tokens in Tokens(), with the key's words (a key
    // name may hold blanks) as the first token; -2 when the section or the key is missing.
    int Lookup(std::string_view section, std::string_view key);
    // Stores a key line whose key is its first token. 0, or -7 when the line has fewer than two tokens.
    int SetValue(std::string_view section, std::string_view line, int insert);
    // As SetValue for a key whose name may hold blanks: the line replaces the one that starts with all
    // the key's words.
    int SetKeyLine(std::string_view section, std::string_view key, std::string_view line, int insert);

    const std::vector<std::string> &Tokens() const { return m_tokens; }
    const std::vector<std::string> &Lines() const { return m_lines; }
    const std::filesystem::path &Path() const { return m_path; }
    bool IsModified() const { return m_modified; }

    // Splits a line: tokens are separated by blanks, by a comma or by a comma with blanks around it; two
    // commas in a row give an empty token. A token that begins with a double quote runs to the next
    // unescaped double quote and loses both; inside it \\, \", \r and \n stand for themselves.
    static std::vector<std::string> Tokenise(std::string_view line);
    // The quoted form Tokenise reads back as `text`.
    static std::string Quote(std::string_view text);
    // The section name of a section line ('[' first, a ']' later with no ';' before it), else false.
    static bool SectionName(std::string_view line, std::string_view &name);

    // Where a failed save is reported (the main program writes it to its debug log); none by default.
    using SaveFailureNote = void (*)(const std::filesystem::path &path, const std::error_code &ec);
    static void SetSaveFailureNote(SaveFailureNote note);

protected:
    // Marks the file changed.
    void SetModified() { m_modified = true; }
    // Forgets the changes, so that nothing writes the file back.
    void ClearModified() { m_modified = false; }

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    template <class Value> using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;
    // The first section of a name (the only one searched) and its key lines by first word, in file order.
    struct IndexedSection {
        int line = -1;
        TextMap<std::vector<int>> keys;
    };

    IndexedSection *FindSection(std::string_view section);
    int FindKey(const IndexedSection &section, const std::vector<std::string> &keyWords) const;
    void BuildIndex();
    void IndexKeyLine(IndexedSection &section, int line);
    void UnindexKeyLine(IndexedSection &section, int line);
    void ShiftIndex(int from);

    // Lookups go through this index of the lines, so that reading every key of a file is linear; it is
    // kept up to date by the edits, or rebuilt on the next lookup where that is simpler.
    TextMap<IndexedSection> m_index;
    bool m_indexBuilt = false;

    bool m_modified = false;
    std::vector<std::string> m_tokens;
    int m_sectionLine = -1;
    int m_keyLine = -1;
    std::string m_section;
    std::filesystem::path m_path;
    std::vector<std::string> m_lines;
};
