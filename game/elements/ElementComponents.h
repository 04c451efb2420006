#pragma once

/// Registers the level element behaviours (path movers and physics props).
void registerElementComponents();
