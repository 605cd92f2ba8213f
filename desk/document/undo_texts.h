// The texts of the Edit menu's Undo and Redo items, built as the menu shows them.
#pragma once

#include <string>
#include <string_view>

// The verb (its first 12 characters when it has 32 or more), one blank and the group's description, in a
// buffer of 256 characters: a description that would come within 33 characters of filling the buffer
// shows its first 128.
std::u16string UndoMenuText(std::u16string_view verb, std::u16string_view description);
