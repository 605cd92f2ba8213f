// How a registered application's command is kept in the settings: the file's place as "%s" and single
// quotes for the double quotes that the settings file cannot hold. The options page and the document's
// own chooser store it the same way.
#pragma once

#include <string>
#include <string_view>

std::u16string StoredCommandLine(std::string_view registered);
