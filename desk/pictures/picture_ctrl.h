// A preview slot's picture control, as far as the read-ahead queue and the metadata writer use it so far.
#pragma once

class CPictureCtrl {
public:
    virtual ~CPictureCtrl() = default;
    // The identifier of the file's thumbstrip item, by which the read-ahead queue finds the control.
    int GetItemId() const { return m_nItemId; }
    // Drops the picture and hides the control.
    virtual void ClearAndHide() {}

    int m_nItemId = -1;
};
