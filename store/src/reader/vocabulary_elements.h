// The elements of vocabulary and language-pack documents. Everything here runs with the store lock held
// by the reader.
#pragma once

namespace cvstore {

// Plugs the namespace, element, pointer, string-property and language-pack elements into the reader
// frame; once, at library start.
void RegisterVocabularyElements();

} // namespace cvstore
