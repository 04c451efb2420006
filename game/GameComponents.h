#pragma once

/// Registers every behaviour class of the game with the engine, one call per game folder.
void registerGameComponents();
