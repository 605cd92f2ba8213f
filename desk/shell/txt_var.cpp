// The line store of the settings file: reading, finding and replacing key lines, and writing the file
// back through a temporary file so that a failed save leaves the old one whole.
#include "shell/txt_var.h"

#include "cvplatform/file_replace.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace {

CTxtVar::SaveFailureNote g_saveFailureNote = nullptr;

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The words of a key name, as Tokenise would split them.
std::vector<std::string> KeyWords(std::string_view key) {
    return CTxtVar::Tokenise(key);
}

} // namespace

// Changes not yet saved are written when the store goes away. Only the failure note can tell of an
// error here, since the return value is dropped.
CTxtVar::~CTxtVar() {
    if (m_modified)
        CTxtVar::Save();
}

void CTxtVar::SetSaveFailureNote(SaveFailureNote note) {
    g_saveFailureNote = note;
}

// Splits at blanks or a single comma with blanks around it: Size 10, "a b" gives Size, 10 and a b,
// while a,,b gives an empty second token and a trailing comma adds none. Tokens past kMaxTokens
// are dropped, and a quoted token without its closing quote runs to the end of the line.
std::vector<std::string> CTxtVar::Tokenise(std::string_view line) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n && IsBlank(line[i]))
        ++i;
    while (i < n && static_cast<int>(tokens.size()) < kMaxTokens) {
        std::string token;
        if (line[i] == '"') {
            ++i;
            while (i < n && line[i] != '"') {
                // A backslash before other characters stays as it is: "D:\temp" keeps its
                // backslash, but "D:\new" reads as D:, a line feed and ew.
                if (line[i] == '\\' && i + 1 < n) {
                    const char next = line[i + 1];
                    if (next == '\\' || next == '"' || next == 'r' || next == 'n') {
                        token += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
                        i += 2;
                        continue;
                    }
                }
                token += line[i++];
            }
            if (i < n)
                ++i; // the closing quote
        } else {
            const std::size_t start = i;
            while (i < n && !IsBlank(line[i]) && line[i] != ',')
                ++i;
            token.assign(line.substr(start, i - start));
        }
        tokens.push_back(std::move(token));
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i < n && line[i] == ',') {
            ++i;
            while (i < n && IsBlank(line[i]))
                ++i;
        }
    }
    return tokens;
}

// The reverse of the quoted form Tokenise reads. Line feeds must be escaped, because a raw one
// would split the value over two stored lines when the file is loaded again.
std::string CTxtVar::Quote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\n':
            quoted += "\\n";
            break;
        default:
            quoted += c;
        }
    }
    return quoted + '"';
}

// A ';' before the closing bracket rules the line out: "[A;B]" is no section, "[A] ; note" is
// section A. The name is a view into the line and lasts only as long as that text; on false it is
// left untouched.
bool CTxtVar::SectionName(std::string_view line, std::string_view &name) {
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    if (i == line.size() || line[i] != '[')
        return false;
    const std::size_t close = line.find(']', i + 1);
    if (close == std::string_view::npos)
        return false;
    const std::size_t semicolon = line.find(';', i + 1);
    if (semicolon != std::string_view::npos && semicolon < close)
        return false;
    name = line.substr(i + 1, close - i - 1);
    return true;
}

// Everything is reset before the file is opened, so a failed load leaves an empty store that still
// keeps the given path, and unsaved changes are gone.
int CTxtVar::Load(const std::filesystem::path &path) {
    m_modified = false;
    m_section.clear();
    m_sectionLine = m_keyLine = -1;
    m_lines.clear();
    m_indexBuilt = false;
    m_path = path;
    if (path.empty())
        return -1;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return -1;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // The trim removes the '\r' of a CRLF file, and Save puts "\r\n" back on every line.
        m_lines.emplace_back(TrimRight(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    return 0;
}

int CTxtVar::Save() {
    if (m_path.empty())
        return 0;
    std::string text;
    for (const auto &line : m_lines) {
        text += line;
        text += "\r\n";
    }
    std::error_code ec;
    // m_modified stays set on failure, so the destructor tries once more.
    if (!cvplat::ReplaceFileContents(m_path, text, ec)) {
        if (g_saveFailureNote)
            g_saveFailureNote(m_path, ec);
        return -1;
    }
    // The file may hold a sealed password: only its owner reads it.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    m_modified = false;
    return 0;
}

// Maps section name to first word to line numbers. Lines ahead of the first section are left out
// and cannot be found.
void CTxtVar::BuildIndex() {
    m_index.clear();
    IndexedSection *current = nullptr;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        std::string_view name;
        if (SectionName(m_lines[i], name)) {
            // A later section of the same name is never searched, so its lines stay out.
            auto [it, fresh] = m_index.try_emplace(std::string(name));
            current = fresh ? &it->second : nullptr;
            if (current)
                current->line = static_cast<int>(i);
        } else if (current) {
            IndexKeyLine(*current, static_cast<int>(i));
        }
    }
    m_indexBuilt = true;
}

void CTxtVar::IndexKeyLine(IndexedSection &section, int line) {
    const auto tokens = Tokenise(m_lines[static_cast<std::size_t>(line)]);
    if (tokens.empty())
        return;
    auto &lines = section.keys[tokens[0]];
    // Kept in ascending order, so FindKey returns the match nearest the top of the section.
    lines.insert(std::lower_bound(lines.begin(), lines.end(), line), line);
}

// Must run while the old text is still in m_lines, since the index word is read from it.
void CTxtVar::UnindexKeyLine(IndexedSection &section, int line) {
    const auto tokens = Tokenise(m_lines[static_cast<std::size_t>(line)]);
    if (tokens.empty())
        return;
    const auto it = section.keys.find(tokens[0]);
    if (it == section.keys.end())
        return;
    std::erase(it->second, line);
    if (it->second.empty())
        section.keys.erase(it);
}

// Call after inserting a line at from and before indexing that line, or its own entry would move
// as well. For an insertion at 5, entry 4 stays and 5 becomes 6.
void CTxtVar::ShiftIndex(int from) {
    for (auto &[name, section] : m_index) {
        if (section.line >= from)
            ++section.line;
        for (auto &[word, lines] : section.keys)
            for (int &line : lines)
                if (line >= from)
                    ++line;
    }
}

CTxtVar::IndexedSection *CTxtVar::FindSection(std::string_view section) {
    if (!m_indexBuilt)
        BuildIndex();
    const auto it = m_index.find(section);
    return it == m_index.end() ? nullptr : &it->second;
}

int CTxtVar::FindKey(const IndexedSection &section, const std::vector<std::string> &keyWords) const {
    if (keyWords.empty())
        return -1;
    const auto it = section.keys.find(keyWords[0]);
    if (it == section.keys.end())
        return -1;
    for (const int line : it->second) {
        if (keyWords.size() == 1)
            return line;
        // The index knows only the first word; a longer key is compared token by token, so Pane
        // Left matches the line Pane Left 10 but not Pane Right 20.
        const auto tokens = Tokenise(m_lines[static_cast<std::size_t>(line)]);
        if (tokens.size() >= keyWords.size() && std::equal(keyWords.begin(), keyWords.end(), tokens.begin()))
            return line;
    }
    return -1;
}

// Leaves its result in m_tokens: the key as passed, then the tokens after it. Key Pane Left on the
// line Pane Left 10 20 gives Pane Left, 10 and 20. -2 means no such section or key, and
// m_sectionLine is -1 only when the section is missing.
int CTxtVar::Lookup(std::string_view section, std::string_view key) {
    m_tokens.clear();
    m_keyLine = -1;
    const IndexedSection *found = FindSection(section);
    m_sectionLine = found ? found->line : -1;
    if (!found)
        return -2;
    m_section = section;
    const auto words = KeyWords(key);
    m_keyLine = FindKey(*found, words);
    if (m_keyLine < 0)
        return -2;
    auto tokens = Tokenise(m_lines[static_cast<std::size_t>(m_keyLine)]);
    m_tokens.emplace_back(key);
    m_tokens.insert(m_tokens.end(), tokens.begin() + static_cast<std::ptrdiff_t>(words.size()), tokens.end());
    return 0;
}

int CTxtVar::SetValue(std::string_view section, std::string_view line, int insert) {
    const auto tokens = Tokenise(line);
    // A key alone is refused: a line needs at least one value token.
    if (tokens.size() < 2)
        return -7;
    return SetKeyLine(section, tokens[0], line, insert);
}

// Replaces the first matching line, or adds one directly below the section header, where it comes
// before any other line with the same key. A non-zero insert skips the search and adds even when
// the key exists. Nothing reaches the disk until Save.
int CTxtVar::SetKeyLine(std::string_view section, std::string_view key, std::string_view line, int insert) {
    if (Tokenise(line).size() < 2)
        return -7;
    // A key line that reads as a section line changes the file's sections: the index is made anew.
    std::string_view lineSection;
    const bool opensSection = SectionName(line, lineSection);
    IndexedSection *found = FindSection(section);
    if (!found) {
        if (!m_lines.empty() && !m_lines.back().empty())
            m_lines.emplace_back();
        m_lines.push_back("[" + std::string(section) + "]");
        m_lines.emplace_back(line);
        m_sectionLine = static_cast<int>(m_lines.size()) - 2;
        m_keyLine = m_sectionLine + 1;
        // A name that does not read back whole (one holding ']' or ';') makes a section that is not this
        // one: the index is made anew then.
        std::string_view added;
        // For the name a]b the header [a]b] reads back as a, so the entry would be filed under the
        // wrong name.
        if (m_indexBuilt && !opensSection && SectionName(m_lines[static_cast<std::size_t>(m_sectionLine)], added) &&
            added == section) {
            IndexedSection &indexed = m_index[std::string(section)];
            indexed.line = m_sectionLine;
            IndexKeyLine(indexed, m_keyLine);
        } else {
            m_indexBuilt = false;
        }
    } else {
        m_sectionLine = found->line;
        m_keyLine = insert ? -1 : FindKey(*found, KeyWords(key));
        if (m_keyLine >= 0) {
            UnindexKeyLine(*found, m_keyLine);
            m_lines[static_cast<std::size_t>(m_keyLine)] = line;
        } else {
            m_keyLine = m_sectionLine + 1;
            m_lines.insert(m_lines.begin() + m_keyLine, std::string(line));
            ShiftIndex(m_keyLine);
        }
        if (opensSection)
            m_indexBuilt = false;
        else
            IndexKeyLine(*found, m_keyLine);
    }
    m_section = section;
    m_modified = true;
    return 0;
}
