// The icons of the tag-button search's section buttons: a tag chosen in All (539), Any (540) or Not (538),
// and the same chosen qualified (736, 737, 735), drawn for the program. A listed tag not chosen shows 341,
// the search tree's folder.
#pragma once

namespace cvres {

// Registers the icons with the platform, once; nothing without a GUI.
void RegisterSearchSectionIcons();

} // namespace cvres
