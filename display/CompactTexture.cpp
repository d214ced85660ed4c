/*
 * Shows HAP frames straight from their compressed blocks. Upload asks the Movira library for the
 * blocks inside a compact frame and puts them into one GL texture, which is reused while size and
 * format stay the same. Draw then picks the fragment program for the texture's kind, built on
 * first use by ProgramFor, and maps the picture without its padding onto a quad. The GL names
 * belong to one context, which must be current for Upload and Draw; after its loss, Forget must
 * run before the object is used again.
 */
#include "CompactTexture.h"

#include "movira.h"

namespace {

// DXT1 and DXT5 as they are; alpha is not shown (the bitmap drops it too).
const char* const kRgbShader =
    "#version 120\n"
    "uniform sampler2D Tex;\n"
    "void main(void)\n"
    "{\n"
    "\tgl_FragColor = vec4(texture2D(Tex, gl_TexCoord[0].st).rgb, 1.0);\n"
    "}\n";

// Scaled YCoCg in DXT5, in the integer steps of FFmpeg's HAP decoder so that
// the picture matches the decoded bitmap: Co and Cg divided by the scale
// (blue / 8 + 1) and truncated, Y in alpha. The fractions of a division by
// at most 32 are at least 1/32 apart: the small bias only absorbs rounding.
const char* const kYCoCgShader =
    "#version 120\n"
    "uniform sampler2D Tex;\n"
    "float cut(float x) { return sign(x) * floor(abs(x) + 0.001); }\n"
    "void main(void)\n"
    "{\n"
    "\tvec4 c = floor(texture2D(Tex, gl_TexCoord[0].st) * 255.0 + 0.5);\n"
    "\tfloat s = floor(c.b / 8.0) + 1.0;\n"
    "\tfloat co = cut((c.r - 128.0) / s);\n"
    "\tfloat cg = cut((c.g - 128.0) / s);\n"
    "\tvec3 rgb = vec3(c.a + co - cg, c.a + cg, c.a - co - cg);\n"
    "\tgl_FragColor = vec4(clamp(rgb, 0.0, 255.0) / 255.0, 1.0);\n"
    "}\n";

// 0 stands for a kind with no texture, which Upload refuses. Both DXT5 kinds share one GL format
// and differ only in the shader that reads them.
GLenum FormatOf(unsigned kind) {
    switch (kind) {
    case QL_TEXTURE_DXT1: return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    case QL_TEXTURE_DXT5:
    case QL_TEXTURE_DXT5_YCOCG: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    default: return 0;
    }
}

// Rounds up to a multiple of 4: 1918 gives 1921 / 4 * 4 = 1920, and 1080 stays 1080.
int WholeBlocks(int pixels) { return (pixels + 3) / 4 * 4; }

}  // namespace

bool CompactTexture::IsSupported() {
    return GLEW_EXT_texture_compression_s3tc && GLEW_ARB_fragment_shader &&
           glCompressedTexImage2D != nullptr && glCompressedTexSubImage2D != nullptr;
}

bool CompactTexture::Upload(const unsigned char* compact, std::size_t bytes) {
    // The length goes to the library as an unsigned, so a larger one would be cut short by the
    // cast.
    if (!compact || bytes == 0 || bytes > 0xffffffffu || !IsSupported()) return false;
    unsigned kind = QL_TEXTURE_NONE, width = 0, height = 0, blockBytes = 0;
    const unsigned char* blocks = nullptr;
    if (!qlGetCompactTexture(compact, static_cast<unsigned>(bytes), &kind, &width, &height, &blocks,
                             &blockBytes))
        return false;
    const GLenum format = FormatOf(kind);
    // The last refusal: no GL call has been made yet, so the previous texture stays whole and can
    // still be drawn.
    if (format == 0 || !blocks) return false;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    // The texture has whole blocks; the padding is never drawn.
    const int paddedWidth = WholeBlocks(w);
    const int paddedHeight = WholeBlocks(h);
    const auto size = static_cast<GLsizei>(blockBytes);
    // Storage can be refilled only at the same size and format; otherwise the texture is made
    // anew.
    if (m_texture != 0 && (w != m_width || h != m_height || format != m_format)) {
        glDeleteTextures(1, &m_texture);
        m_texture = 0;
    }
    if (m_texture == 0) {
        glGenTextures(1, &m_texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, paddedWidth, paddedHeight, 0, size,
                               blocks);
        m_format = format;
        m_width = w;
        m_height = h;
    } else {
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, paddedWidth, paddedHeight, format, size,
                                  blocks);
    }
    // Set on both paths: frames can switch between DXT5 and scaled YCoCg without a new texture,
    // since the format is the same, and Draw picks the shader by kind.
    m_kind = kind;
    return true;
}

GLuint CompactTexture::ProgramFor(Program which) {
    if (m_programs[which] != 0 || m_failed[which]) return m_programs[which];
    const char* source = which == kYCoCg ? kYCoCgShader : kRgbShader;
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    if (shader == 0) return 0;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    const GLuint program = compiled ? glCreateProgram() : 0;
    GLint linked = 0;
    if (program != 0) {
        glAttachShader(program, shader);
        glLinkProgram(program);
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    }
    if (!linked) {
        // Not tried again: the texture is then drawn as it is.
        m_failed[which] = true;
        if (program != 0) glDeleteProgram(program);
        glDeleteShader(shader);
        return 0;
    }
    // A uniform can be set this way only on the program in use; 0 is the texture unit Draw binds
    // to.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "Tex"), 0);
    glUseProgram(0);
    m_programs[which] = program;
    return program;
}

void CompactTexture::Draw(double left, double top, double right, double bottom) {
    if (m_texture == 0 || m_width <= 0 || m_height <= 0) return;
    const GLuint program = ProgramFor(m_kind == QL_TEXTURE_DXT5_YCOCG ? kYCoCg : kRgb);
    if (program != 0) glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glEnable(GL_TEXTURE_2D);
    // Without a program the fixed pipeline draws the quad, and GL_REPLACE keeps the current colour
    // out of it.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Block rows run from the top of the picture: texture row 0 at the top.
    const double s = static_cast<double>(m_width) / WholeBlocks(m_width);
    // A 1918 x 1080 picture sits in a 1920 x 1080 texture: s is 1918 / 1920, about 0.999, and t is
    // 1.
    const double t = static_cast<double>(m_height) / WholeBlocks(m_height);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2d(0, 0);
    glVertex2d(left, top);
    glTexCoord2d(s, 0);
    glVertex2d(right, top);
    glTexCoord2d(s, t);
    glVertex2d(right, bottom);
    glTexCoord2d(0, t);
    glVertex2d(left, bottom);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    if (program != 0) glUseProgram(0);
}

void CompactTexture::Forget() {
    m_texture = 0;
    m_format = 0;
    m_kind = 0;
    m_width = m_height = 0;
    m_programs[kRgb] = m_programs[kYCoCg] = 0;
    // Clearing the failures too lets the next context try to build its own programs.
    m_failed[kRgb] = m_failed[kYCoCg] = false;
}
