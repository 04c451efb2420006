#pragma once

/// Registers the scene scripts.
void registerSceneComponents();
