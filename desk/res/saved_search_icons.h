// The icons of the saved-search group's two buttons: saving the current search (472, a disk with a
// magnifier) and importing a saved search (470, a document with an arrow into it), drawn for the program.
#pragma once

namespace cvres {

// Registers the icons with the platform, once; nothing without a GUI.
void RegisterSavedSearchIcons();

} // namespace cvres
