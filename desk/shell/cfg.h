// Typed settings over a CTxtVar file: a tree of section, key and value nodes built from a descriptor
// table, whose values the program reads and writes by value id.
#pragma once

#include "shell/txt_var.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// One row of a settings table; a row of kind -1 ends the table.
//   kind 0 section: id, name
//   kind 1 key:     id, number of value rows that follow, key name
//   kind 2 string:  id, default text
//   kind 3 number:  id, lower bound, upper bound, default
//   kind 4 boolean: id, default (0 or 1)
struct SettingsDescriptor {
    std::int32_t kind;
    std::int32_t id;
    std::int32_t word2;
    std::int32_t word3;
    std::int32_t word4;
    const char *text; // UTF-8
};

class CCfgNode {
public:
    CCfgNode(int id, int ownerId) : m_nId(id), m_nOwnerId(ownerId) {}
    virtual ~CCfgNode() = default;

    virtual std::string GetSectionName() const { return {}; }
    virtual std::string GetKeyName() const { return {}; }
    virtual int GetValueCount() const { return 0; }
    virtual std::u16string GetString() const { return {}; }
    virtual void SetString(std::u16string_view) {}
    virtual int GetBool() const { return 0; }
    virtual void SetBool(int) {}
    virtual int GetNum() const { return 0; }
    virtual void SetNum(int) {}

    // 0 section, 1 key, 2 string, 3 number, 4 boolean, -1 otherwise.
    virtual int GetType() const { return -1; }
    // The value as the settings file writes it.
    virtual std::string Format() const { return {}; }
    // Takes a value token; a token that does not parse leaves the value as it is.
    virtual void Parse(const std::string &) {}
    // Back to the value the table gives when no file names the key.
    virtual void Reset() {}

    int GetId() const { return m_nId; }
    int GetOwnerId() const { return m_nOwnerId; }

private:
    int m_nId;
    int m_nOwnerId;
};

class CCfgNodeSection : public CCfgNode {
public:
    CCfgNodeSection(int id, std::string name) : CCfgNode(id, -1), m_strName(std::move(name)) {}
    std::string GetSectionName() const override { return m_strName; }
    int GetType() const override { return 0; }

private:
    std::string m_strName;
};

class CCfgNodeItem : public CCfgNode {
public:
    CCfgNodeItem(int id, int ownerId, std::string key, int valueCount)
        : CCfgNode(id, ownerId), m_strKey(std::move(key)), m_nValueCount(valueCount) {}
    std::string GetKeyName() const override { return m_strKey; }
    int GetValueCount() const override { return m_nValueCount; }
    int GetType() const override { return 1; }

private:
    std::string m_strKey;
    int m_nValueCount;
};

class CCfgNodeString : public CCfgNode {
public:
    CCfgNodeString(int id, int ownerId, std::u16string value)
        : CCfgNode(id, ownerId), m_strValue(value), m_strDefault(std::move(value)) {}
    std::u16string GetString() const override { return m_strValue; }
    void SetString(std::u16string_view value) override { m_strValue = value; }
    void Reset() override { m_strValue = m_strDefault; }
    int GetType() const override { return 2; }
    std::string Format() const override;
    void Parse(const std::string &token) override;

private:
    std::u16string m_strValue;
    std::u16string m_strDefault;
};

class CCfgNodeBool : public CCfgNode {
public:
    CCfgNodeBool(int id, int ownerId, int value) : CCfgNode(id, ownerId), m_bValue(value), m_bDefault(value) {}
    int GetBool() const override { return m_bValue; }
    void SetBool(int value) override { m_bValue = value; }
    void Reset() override { m_bValue = m_bDefault; }
    int GetType() const override { return 4; }
    std::string Format() const override { return std::to_string(m_bValue); }
    // A number (non-zero is true), else T or TRUE, F or FALSE in any letter case.
    void Parse(const std::string &token) override;

private:
    int m_bValue;
    int m_bDefault;
};

class CCfgNodeNum : public CCfgNode {
public:
    CCfgNodeNum(int id, int ownerId, int value, int upper, int lower);
    int GetNum() const override { return m_nValue; }
    // Forced into [lower, upper] when both bounds are non-zero.
    void SetNum(int value) override;
    void Reset() override { m_nValue = m_nDefault; }
    int GetType() const override { return 3; }
    std::string Format() const override { return std::to_string(m_nValue); }
    void Parse(const std::string &token) override;

private:
    int m_nValue;
    int m_nDefault;
    int m_nUpper;
    int m_nLower;
};

class CCfg : public CTxtVar {
public:
    CCfg() = default;
    // Saves the file when a value changed since the last save.
    ~CCfg() override;

    // Loads the file (a missing file is no error), then saves it, so that it lists every key. 0, the
    // error of Load, or -1 when the file cannot be written.
    int Open(const std::filesystem::path &path);
    // Reads the file and takes the values it holds; keys it lacks keep their defaults (and the file is
    // saved at once). 0 also when there is no file yet.
    int Load(const std::filesystem::path &path) override;
    // Takes the values of another program's settings file without ever writing it: keys it lacks keep
    // their defaults. 0 also when there is no file; -1 when it exists but cannot be read.
    int Read(const std::filesystem::path &path);
    // Writes every value into its key line, then the file.
    int Save() override;
    void Build(const SettingsDescriptor *table);

    // By value id; an id that is not a value of the table is a programming error: it answers an empty
    // text or 0, changes nothing, and says so on the standard error stream.
    std::u16string GetString(int id) const;
    int GetBool(int id) const;
    int GetNum(int id) const;
    void SetString(int id, std::u16string_view value);
    void SetBool(int id, int value);
    void SetNum(int id, int value);

    // The node with the id, or null.
    CCfgNode *Node(int id) const;
    const std::vector<std::unique_ptr<CCfgNode>> &Nodes() const { return m_nodes; }

protected:
    void ApplyValues();
    void WriteItems();

private:
    CCfgNode *ValueNode(int id, int type) const;

    bool m_bBuilt = false;
    std::vector<std::unique_ptr<CCfgNode>> m_nodes;
    std::unordered_map<int, CCfgNode *> m_byId;
};
