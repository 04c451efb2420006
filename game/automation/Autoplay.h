#pragma once

#include <cstdint>
#include <ostream>

namespace eng {
class Engine;
}

/// Plays the game from the main menu through every level with the stored plans and prints one
/// line per level. Returns the exit status.
int runAutoplay(eng::Engine& engine, double frameSeconds, uint64_t maxFrames, std::ostream& out);

/// Developer shortcut (--level N): once boot is done, skip the menus and load the level scene
/// of level N.
void requestLevelShortcut(eng::Engine& engine, int level);
