#pragma once

/// Registers the feedback behaviours (audio and particle effects).
void registerFeedbackComponents();
