#pragma once

/// Registers the panel classes.
void registerPanelComponents();
