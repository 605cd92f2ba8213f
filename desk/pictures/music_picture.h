// How the Preview pane's beat picture of a music file gets the file's music signature: the signature
// keys the picture cache and the music service, so tests put a fixed one in place of the analyser's.
#pragma once

#include "cvplatform/types.h"

// "%08llx-%d" of the audio signature and duration into `text` (64 bytes): 0, else a negative code.
using MusicSignatureMaker = int (*)(LPCWSTR path, char *text);
// MakeMusicSignature unless a test puts another in its place.
extern MusicSignatureMaker g_musicSignatureMaker;
