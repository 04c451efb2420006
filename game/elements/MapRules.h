#pragma once

#include <string>
#include <vector>

#include "eng/Node.h"

/// The rules a level map must keep so that its elements and tagged objects work (and the run
/// cannot be corrupted by them). Used by the level scene when it builds a map and by the level
/// tools. Each problem is one line: "<mapName>: <node path from the map root>: <rule>".
/// `hintCount` is the number of tutorial hints: a "Novice" trigger must end in a digit 1..hintCount.
std::vector<std::string> checkMap(const eng::Node& mapRoot, const std::string& mapName, int hintCount);
