// The particulars of a vocabulary identifier picture (the namespace it names, a language pack's language
// and contributor, the kind of file it stands for) as the catalogue holds them once the picture's metadata
// is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The particular's value as a text, numbers in decimal; nothing when the picture has no value or the
// catalogue does not know the particular.
std::optional<std::string> CvsiParticular(std::uint32_t image, const char *name);

// The file the picture stands for: the picture's path with the extension in place of its own; empty when
// the catalogue knows no folder or name for the image. The caller allows only extensions of its own list,
// so that the path stays in the picture's folder.
std::string CvsiCompanionPath(std::uint32_t image, const std::string &extension);
