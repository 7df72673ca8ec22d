#pragma once
// The window loop sleeps while hidden and idle. Threads started before the window exists
// (the hand-off watcher, the update thread) wake it through this slot after posting
// something the loop polls; the window runner fills the slot once its window exists.
#include "vartel/base/repeindre.h"

namespace vartel {

// `poignee` empty: the window is gone and waking does nothing.
void poser_reveil_fenetre(PoigneeRepeindre poignee);
void reveiller_fenetre();

}  // namespace vartel
