#pragma once
// A HAP frame drawn from its texture: the blocks of a Movira compact frame
// uploaded as they are (S3TC DXT1 or DXT5, a quarter or an eighth of the
// bytes of the decoded picture, no decoding on the CPU), and the fragment
// shader that shows them in true colours, HAP Q's scaled YCoCg turned into
// RGB. One per GL context; the canvas and the output view each own one.

#include <cstddef>

#include <GL/glew.h>

class CompactTexture {
public:
    // Whether the current context takes S3TC textures and the shaders
    // (GLEW started). Without it the caller shows the decoded bitmap.
    static bool IsSupported();

    // Uploads the texture of the compact frame (bytes bytes) into this
    // context's texture, with the context current. False, with what was
    // uploaded before left alone, when the frame holds no texture (planes,
    // or bytes that are not a compact frame) or IsSupported is false.
    bool Upload(const unsigned char* compact, std::size_t bytes);

    // The picture's size in pixels; 0 before the first upload.
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Draws the picture into the quad whose top-left corner is (left, top)
    // and bottom-right corner (right, bottom), in the caller's coordinates,
    // through this texture's shader, on texture unit 0. The padding of the
    // last blocks is left out.
    void Draw(double left, double top, double right, double bottom);

    // The context went with its objects: the names are forgotten, not
    // deleted.
    void Forget();

private:
    // One program per way of turning the texels into colours.
    enum Program { kRgb = 0, kYCoCg = 1, kPrograms = 2 };
    GLuint ProgramFor(Program which);

    GLuint m_texture = 0;
    GLenum m_format = 0;
    unsigned m_kind = 0;
    int m_width = 0;
    int m_height = 0;
    GLuint m_programs[kPrograms] = {0, 0};
    bool m_failed[kPrograms] = {false, false};
};
