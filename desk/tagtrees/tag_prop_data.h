// The Data Storage page of the Tag Properties pane: how a node stores its value in media-file metadata
// (compartment, parameter and data types, bag type, data code, parameter string), its pointers with
// their kinds, and whether its values may be searched as text.
#pragma once

#include "tagtrees/tag_prop_page.h"

#include <cstdint>
#include <string>

class CTagPropData : public CTagPropPage {
public:
    enum {
        IDD = 511,
        IDC_COMPARTMENT_CAPTION = 1637,
        IDC_COMPARTMENT = 1288,
        IDC_PARAM_TYPE_CAPTION = 1300,
        IDC_PARAM_TYPE = 1291,
        IDC_FORMAT_CAPTION = 1301,
        IDC_FORMAT = 1292,
        IDC_BAG_CAPTION = 1302,
        IDC_BAG = 1294,
        IDC_CODE_CAPTION = 1161,
        IDC_CODE = 1293,
        IDC_POINTERS_CAPTION = 1162,
        IDC_POINTERS = 1295,
        IDC_POINTER_TYPE_CAPTION = 1163,
        IDC_POINTER_TYPE = 1296,
        IDC_PARAM_STRING_CAPTION = 1164,
        IDC_PARAM_STRING = 1297,
        IDC_ADD_POINTER = 1140,
        IDC_DELETE_POINTER = 1141,
        IDC_APPLY = 1142,
        IDC_TEXT_SEARCH = 1555,
    };
    // The pointer kinds the kind box offers: hasa, takesa and grabsa.
    static constexpr std::uint32_t kPointerKindMask = 0x160;

    BOOL OnInitDialog() override;
    // Shows the node; without force a node shown already is not read again. Loading writes nothing.
    void LoadNode(LPARAM node, int bForce);
    // Writes the edits as one undoable group; nothing while the page holds none.
    void OnApply();
    // Adds the typed destination as a pointer of the selected kind, or changes the selected pointer's
    // destination and kind.
    void AddPointer();
    void OnDeletePointer();
    void OnPointerSelect();
    void OnPointerTypeChange();
    // The data formats the parameter type allows: the type keyword's children.
    void FillFormats(std::uint32_t paramTypeKeyword);
    // The pointer kinds among the "pointer_types" keyword's children whose value meets the mask.
    void FillPointerTypes(std::uint32_t mask, std::uint32_t pointerTypesKeyword);

    // The two numbers of a parameter string: each an optional sign and digits, read across any commas and
    // blanks between them; a missing second number is 0.
    static void ReadTwoNumbers(const std::string &text, std::int32_t &first, std::int32_t &second);

    perTreenode *GetNode() const { return m_pNode; }
    CComboBox &GetCompartments() { return m_compartments; }
    CComboBox &GetParamTypes() { return m_paramTypes; }
    CComboBox &GetFormats() { return m_formats; }
    CComboBox &GetBags() { return m_bags; }
    CComboBox &GetPointers() { return m_pointers; }
    CComboBox &GetPointerTypes() { return m_pointerTypes; }
    CComboBoxView &GetPointerBox() { return m_pointerBox; }
    CComboBoxView &GetPointerTypeBox() { return m_pointerTypeBox; }
    CComboBoxView &GetParamStringBox() { return m_paramStringBox; }
    CEdit &GetCode() { return m_code; }
    CButton &GetApply() { return m_apply; }
    CButton &GetDelete() { return m_delete; }
    CButton &GetTextSearch() { return m_textSearch; }

    DECLARE_MESSAGE_MAP()

protected:
    void OnMarkModified();
    void OnParamTypeChange();
    void OnPointerEdit();
    void OnSize(UINT nType, int cx, int cy);
    std::u16string ToolTipFor(UINT id) override;

private:
    void LayoutControls();
    void SetModified(BOOL bModified);
    void EnableFields();
    // The code of a name table whose keyword name the box's selection carries, -1 when none matches.
    int SelectedCode(CComboBox &box, const char *(*names)(std::int32_t), int first, int last) const;
    std::uint32_t TableKeyword(const char *name) const;

    perTreenode *m_pNode = nullptr;
    perTreenode *m_pLastLoaded = nullptr;
    std::uint32_t m_nChildren = 0;
    bool m_bPointerTypeChanged = false;
    bool m_bPointerEdited = false;

    CStatic m_compartmentCaption, m_paramTypeCaption, m_formatCaption, m_bagCaption, m_codeCaption;
    CStatic m_pointersCaption, m_pointerTypeCaption, m_paramStringCaption;
    CComboBox m_compartments, m_paramTypes, m_formats, m_bags, m_pointers, m_pointerTypes, m_paramStrings;
    CComboBoxView m_compartmentBox{m_compartments}, m_paramTypeBox{m_paramTypes}, m_formatBox{m_formats},
        m_bagBox{m_bags}, m_pointerBox{m_pointers}, m_pointerTypeBox{m_pointerTypes}, m_paramStringBox{m_paramStrings};
    CEdit m_code;
    CButton m_add, m_delete, m_apply, m_textSearch;
};
