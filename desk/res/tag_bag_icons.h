// The tag bag's button icons, drawn for the program: one per kind code (the code is the icon's resource
// id: 260, 263, 265, 267, 286, 288, 296, 302, 371, 473, 481, 722, 723, 724, 739, 741) and 342, the icon
// of a fresh pool button. The plain icon 341 of buttons without kind icons is the search tree's folder,
// registered with it.
#pragma once

namespace cvres {

// Registers the icons with the platform, once; nothing without a GUI.
void RegisterTagBagIcons();

} // namespace cvres
