// The card information file that a memory card carries from visit to visit (cardinfo.cvpss in its root),
// and the probe that tells whether the card takes writes. The reader is CKardleView::ReadCardInfo.
#pragma once

#include "cvplatform/types.h"
#include "library/kardle_card.h"

// Writes the card's file. With stateOnly 0 the values given in the pane become the card's stored values
// and the last-written date moves on (a committing write); 1 writes the current state. Nothing is written
// to a card that fails the probe, and nothing is reported.
void WriteCardInfo(KARDLE_CARD *pCard, int stateOnly);
// True when a probe file can be written to the card's root, read back and deleted.
BOOL IsCardWritable(KARDLE_CARD *pCard);
