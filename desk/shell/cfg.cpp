// The settings tree: building it from the table, taking the values from the file, writing them back.
#include "shell/cfg.h"

#include "cvplatform/utf.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

// "%d" as sscanf reads it: optional blanks and sign, then digits; what follows is ignored.
bool ParseInt(const std::string &token, int &value) {
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    // " +12abc" gives 12; "abc" fails and leaves value untouched.
    std::size_t i = 0;
    while (i < token.size() && std::isspace(static_cast<unsigned char>(token[i])))
        ++i;
    if (i < token.size() && token[i] == '+')
        ++i;
    const char *first = token.data() + i;
    const char *last = token.data() + token.size();
    long long parsed = 0;
    const auto [end, ec] = std::from_chars(first, last, parsed);
    if (ec != std::errc() || end == first)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

std::string Upper(std::string s) {
    // The lambda takes an unsigned char because toupper is undefined for the negative values a
    // plain char can have.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

void ReportBadId(int id) {
    std::fprintf(stderr, "settings: no value with id 0x%x\n", static_cast<unsigned>(id));
}

} // namespace

std::string CCfgNodeString::Format() const {
    // WriteItems joins values with commas, so a string goes into the line quoted, and as UTF-8.
    return CTxtVar::Quote(cvplat::Utf16ToUtf8(m_strValue));
}

void CCfgNodeString::Parse(const std::string &token) {
    m_strValue = cvplat::Utf8ToUtf16(token);
}

// A number is tried first, so "2" is stored as 1; then the words count in either case. Any other
// text, such as "yes", keeps the present value.
void CCfgNodeBool::Parse(const std::string &token) {
    int number = 0;
    if (ParseInt(token, number)) {
        m_bValue = number != 0;
        return;
    }
    const std::string upper = Upper(token);
    if (upper == "TRUE" || upper == "T")
        m_bValue = 1;
    else if (upper == "FALSE" || upper == "F")
        m_bValue = 0;
}

CCfgNodeNum::CCfgNodeNum(int id, int ownerId, int value, int upper, int lower)
    : CCfgNode(id, ownerId), m_nValue(value), m_nDefault(value), m_nUpper(upper), m_nLower(lower) {
    // Sends the starting value through the same limits as later ones.
    SetNum(value);
}

void CCfgNodeNum::SetNum(int value) {
    // A zero in either bound switches the limits off. The bounds may come in either order, since
    // std::clamp needs the smaller one first: with 100 and 10, a value of 250 becomes 100.
    if (m_nUpper != 0 && m_nLower != 0)
        value = std::clamp(value, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
    m_nValue = value;
}

void CCfgNodeNum::Parse(const std::string &token) {
    int number = 0;
    if (ParseInt(token, number))
        SetNum(number);
}

CCfg::~CCfg() {
    // Changes that were never saved are written here. WriteItems has to run first, as it carries
    // the nodes' values into the text that CTxtVar::Save writes.
    if (IsModified()) {
        WriteItems();
        CTxtVar::Save();
    }
}

// The order of the rows carries the structure: a key belongs to the last section above it, a value
// to the last key above it. A row of kind -1 ends the table.
void CCfg::Build(const SettingsDescriptor *table) {
    m_nodes.clear();
    m_byId.clear();
    int section = -1;
    int key = -1;
    for (const SettingsDescriptor *row = table; row && row->kind != -1; ++row) {
        std::unique_ptr<CCfgNode> node;
        switch (row->kind) {
        case 0:
            node = std::make_unique<CCfgNodeSection>(row->id, row->text ? row->text : "");
            section = row->id;
            break;
        case 1:
            node = std::make_unique<CCfgNodeItem>(row->id, section, row->text ? row->text : "", row->word2);
            key = row->id;
            break;
        case 2:
            node = std::make_unique<CCfgNodeString>(row->id, key, cvplat::Utf8ToUtf16(row->text ? row->text : ""));
            break;
        case 3:
            // For a number, word4 is the default, word3 the upper and word2 the lower bound.
            node = std::make_unique<CCfgNodeNum>(row->id, key, row->word4, row->word3, row->word2);
            break;
        case 4:
            node = std::make_unique<CCfgNodeBool>(row->id, key, row->word4);
            break;
        default:
            // Goes to the next row; a row of unknown kind leaves the current section and key as
            // they are.
            continue;
        }
        // The map holds plain pointers to nodes that m_nodes owns, and the pointer must be taken
        // before the move empties node. If an id occurs twice, the map finds the later row, while
        // both nodes stay in the list.
        m_byId[row->id] = node.get();
        m_nodes.push_back(std::move(node));
    }
    m_bBuilt = true;
}

// Saving right after a good load puts keys missing from the file into it. A failed load returns
// first, so a file that could not be read is not written over.
int CCfg::Open(const std::filesystem::path &path) {
    const int loaded = Load(path);
    if (loaded != 0)
        return loaded;
    return Save() == 0 ? 0 : -1;
}

int CCfg::Load(const std::filesystem::path &path) {
    const int result = CTxtVar::Load(path);
    if (result != 0 && result != -1)
        return result;
    // A file that exists but cannot be read is no missing file: taking the defaults would overwrite it.
    std::error_code ec;
    // A missing file passes this test and goes on with the defaults. The error_code form keeps
    // exists from throwing.
    if (path.empty() || (result == -1 && std::filesystem::exists(path, ec)))
        return -1;
    // The file's values over the defaults: a key this file lacks must not keep the last file's value.
    for (const auto &node : m_nodes)
        node->Reset();
    ApplyValues();
    // ApplyValues marks the tree as modified when a key was missing, and the file is completed at
    // once.
    if (IsModified())
        Save();
    return 0;
}

// Unlike Load, this does not reset the nodes, so a key the file lacks keeps its present value.
// Clearing the flag stops the destructor from writing because of such a key.
int CCfg::Read(const std::filesystem::path &path) {
    const int result = CTxtVar::Load(path);
    std::error_code ec;
    if (path.empty() || (result != 0 && std::filesystem::exists(path, ec)))
        return -1;
    ApplyValues();
    ClearModified();
    return 0;
}

int CCfg::Save() {
    WriteItems();
    return CTxtVar::Save();
}

void CCfg::ApplyValues() {
    std::string section;
    int valueIndex = 0;
    int valueCount = 0;
    std::vector<std::string> values;
    for (const auto &node : m_nodes) {
        switch (node->GetType()) {
        case 0:
            section = node->GetSectionName();
            break;
        case 1:
            values.clear();
            valueIndex = 0;
            valueCount = node->GetValueCount();
            // Token 0 is the key itself, so the values start at token 1. A missing key leaves the
            // list empty and its nodes unchanged.
            if (Lookup(section, node->GetKeyName()) == 0)
                values.assign(Tokens().begin() + 1, Tokens().end());
            else
                SetModified();
            break;
        default:
            // With a value count of 3 and two values in the file, the third node keeps what it
            // has. The index advances even then, so positions stay matched to the table.
            if (valueIndex < static_cast<int>(values.size()) && valueIndex < valueCount)
                node->Parse(values[static_cast<std::size_t>(valueIndex)]);
            ++valueIndex;
        }
    }
}

// Gathers one line per key while walking the nodes; the line is complete only when the next key,
// the next section or the end is reached, and finish then stores it.
void CCfg::WriteItems() {
    std::string section;
    std::string key;
    std::string line;
    std::vector<std::string> old;
    int valueCount = 0;
    int written = 0;
    auto finish = [&] {
        // An empty key means no line is waiting, so a repeated call does nothing. For a count of 1
        // and old tokens key, 5, 7 and ;note, the loop starts at 7 and appends ",7 ;note".
        if (key.empty())
            return;
        // Values of the old line beyond the table's stay, and so does the first word of a comment.
        for (std::size_t i = static_cast<std::size_t>(valueCount) + 1; i < old.size(); ++i) {
            if (!old[i].empty() && old[i][0] == ';') {
                line += ' ' + old[i];
                break;
            }
            line += ',' + old[i];
        }
        SetKeyLine(section, key, line, 0);
        key.clear();
    };
    for (const auto &node : m_nodes) {
        switch (node->GetType()) {
        case 0:
            // Must come before section changes, or the waiting line would be stored under the next
            // section.
            finish();
            section = node->GetSectionName();
            break;
        case 1:
            finish();
            key = node->GetKeyName();
            line = key;
            valueCount = node->GetValueCount();
            written = 0;
            old.clear();
            if (Lookup(section, key) == 0)
                old = Tokens();
            break;
        default:
            if (key.empty())
                break;
            // A blank follows the key and commas separate the rest, as in "key 1,2,3".
            line += written++ == 0 ? ' ' : ',';
            line += node->Format();
        }
    }
    finish();
}

CCfgNode *CCfg::Node(int id) const {
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

// An id of another type is treated like an unknown one: it is reported on stderr, the getters
// return an empty string or 0, and the setters change nothing.
CCfgNode *CCfg::ValueNode(int id, int type) const {
    CCfgNode *node = Node(id);
    if (!node || node->GetType() != type) {
        ReportBadId(id);
        return nullptr;
    }
    return node;
}

std::u16string CCfg::GetString(int id) const {
    const CCfgNode *node = ValueNode(id, 2);
    return node ? node->GetString() : std::u16string();
}

int CCfg::GetBool(int id) const {
    const CCfgNode *node = ValueNode(id, 4);
    return node ? node->GetBool() : 0;
}

int CCfg::GetNum(int id) const {
    const CCfgNode *node = ValueNode(id, 3);
    return node ? node->GetNum() : 0;
}

// Marks the tree as modified even if the value is the same as before; an id that is not found
// leaves the mark alone. SetBool and SetNum work alike.
void CCfg::SetString(int id, std::u16string_view value) {
    if (CCfgNode *node = ValueNode(id, 2)) {
        node->SetString(value);
        SetModified();
    }
}

void CCfg::SetBool(int id, int value) {
    if (CCfgNode *node = ValueNode(id, 4)) {
        node->SetBool(value);
        SetModified();
    }
}

void CCfg::SetNum(int id, int value) {
    if (CCfgNode *node = ValueNode(id, 3)) {
        node->SetNum(value);
        SetModified();
    }
}
