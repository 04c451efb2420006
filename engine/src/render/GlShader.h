#pragma once

#include "render/Gl.h"

#include <string>

namespace eng::render {

/// The first lines of every shader: GLSL 3.30 on the desktop, GLSL ES 3.00 (with default precisions)
/// in the browser. Shader sources start below it and are the same text on both.
#ifdef __EMSCRIPTEN__
inline constexpr const char* kShaderHeader = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
#else
inline constexpr const char* kShaderHeader = "#version 330 core\n";
#endif

/// A program handed to the driver to compile and link, not yet waited for. A driver may link on
/// threads of its own (a browser's does): programs started together are then ready together
/// instead of one after the other.
struct PendingProgram {
  GLuint program = 0, vertex = 0, fragment = 0;
};

/// Starts a program from vertex and fragment sources (without the version line, which
/// kShaderHeader supplies).
PendingProgram startProgram(const char* vertexSource, const char* fragmentSource);

/// Waits for a started program: the program, or 0 with the log in `why` (and nothing of it left).
GLuint finishProgram(PendingProgram& pending, std::string& why);

/// Deletes a started program that is no longer wanted, without waiting for it.
void discardProgram(PendingProgram& pending);

/// Compiles and links a program at once (startProgram, then finishProgram).
GLuint buildProgram(const char* vertexSource, const char* fragmentSource, std::string& why);

}  // namespace eng::render
