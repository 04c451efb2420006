#include "render/GlShader.h"

namespace eng::render {
namespace {

GLuint compile(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  const char* parts[2] = {kShaderHeader, source};
  glShaderSource(s, 2, parts, nullptr);
  glCompileShader(s);
  return s;
}

// The compile log of a shader that did not compile; empty when it did.
std::string compileFailure(GLuint shader, const char* what) {
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return {};
  char log[2048] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  return std::string(what) + log;
}

}  // namespace

PendingProgram startProgram(const char* vertexSource, const char* fragmentSource) {
  // Nothing is asked of the driver here: every question waits for the work queued before it.
  PendingProgram p;
  p.vertex = compile(GL_VERTEX_SHADER, vertexSource);
  p.fragment = compile(GL_FRAGMENT_SHADER, fragmentSource);
  p.program = glCreateProgram();
  glAttachShader(p.program, p.vertex);
  glAttachShader(p.program, p.fragment);
  glLinkProgram(p.program);
  return p;
}

GLuint finishProgram(PendingProgram& pending, std::string& why) {
  GLint ok = 0;
  if (pending.program) glGetProgramiv(pending.program, GL_LINK_STATUS, &ok);
  if (!ok && pending.program) {
    // A shader that did not compile says why; otherwise the link does.
    why = compileFailure(pending.vertex, "vertex shader: ");
    if (why.empty()) why = compileFailure(pending.fragment, "fragment shader: ");
    if (why.empty()) {
      char log[2048] = {};
      glGetProgramInfoLog(pending.program, sizeof log, nullptr, log);
      why = std::string("link: ") + log;
    }
  }
  if (pending.vertex) glDeleteShader(pending.vertex);
  if (pending.fragment) glDeleteShader(pending.fragment);
  GLuint program = pending.program;
  if (!ok && program) glDeleteProgram(program);
  pending = {};
  return ok ? program : 0;
}

void discardProgram(PendingProgram& pending) {
  if (pending.vertex) glDeleteShader(pending.vertex);
  if (pending.fragment) glDeleteShader(pending.fragment);
  if (pending.program) glDeleteProgram(pending.program);
  pending = {};
}

GLuint buildProgram(const char* vertexSource, const char* fragmentSource, std::string& why) {
  PendingProgram p = startProgram(vertexSource, fragmentSource);
  return finishProgram(p, why);
}

}  // namespace eng::render
