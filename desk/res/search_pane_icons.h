// The icons of the Search pane's dialog buttons: saving the current search (472, a disk with a magnifier),
// importing a saved search (470, a page with an arrow into it) and the date buttons' calendar (547), drawn
// for the program.
#pragma once

namespace cvres {

// Registers the icons with the platform, once; nothing without a GUI.
void RegisterSearchPaneIcons();

} // namespace cvres
