#pragma once

/// Registers the runner's behaviours (RoleManager, RoleAnim, CloudCam, Sensor) and the hint panel's
/// NoviceManager with their data fields and named operations.
void registerRunnerComponents();
