// The settings of the program by their key names, for the document and the panes alike.
#pragma once

#include <string>
#include <string_view>

std::u16string CfgText(const char *key);
int CfgNum(const char *key); // numbers and flags alike
void SetCfgText(const char *key, std::u16string_view value);
void SetCfgNum(const char *key, int value);
