#pragma once

/// Registers the panel classes and the main menu and level-complete scene scripts.
void registerPanelComponents();
