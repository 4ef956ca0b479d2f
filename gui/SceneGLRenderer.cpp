/*
 * Draws the scene off screen with OpenGL and hands it to a QPainter as an image. When the inputs
 * changed or the pixel size differs, paint() makes the private context current, has render() draw
 * into a framebuffer, resolves it, reads it back and flips the rows; otherwise it paints the kept
 * m_image again. m_in points to the inputs during such a pass alone, so the helpers that read it
 * must be called from inside one. Labels, overlay lines and traces keep their vertices or pixels
 * between passes and are renewed when their source changes.
 */
#include "SceneGLRenderer.h"

#include "SceneViewPictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QPainter>
#include <QVector2D>

#include <cmath>
#include <cstring>

namespace {

constexpr float LabelScale = 0.02f; // world units per label pixel
constexpr int AtlasFirst = 32, AtlasLast = 126, AtlasColumns = 16;

// Used for the demo cube; the cells' boxes go through BatchVertex.
const char *BoxVertex = R"(
attribute vec3 pos;
attribute vec3 normal;
uniform mat4 vp;
uniform mat4 model;
uniform vec3 lightPos;
uniform vec3 emissive;
varying vec3 colour;
void main()
{
    vec4 w = model * vec4(pos, 1.0);
    // Flat shading: one light direction per box, from its centre.
    vec3 centre = (model * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
    float d = max(dot(normal, normalize(lightPos - centre)), 0.0);
    // Emissive colour plus the mild grey light on the default material.
    colour = emissive + vec3(0.06) + vec3(0.12) * d;
    gl_Position = vp * w;
}
)";

// Shared by the box and the batch program, whose vertex shaders both write colour.
const char *BoxFragment = R"(
varying vec3 colour;
void main() { gl_FragColor = vec4(colour, 1.0); }
)";

// All boxes in one draw: positions in world space, each face's colour lit on the CPU.
const char *BatchVertex = R"(
attribute vec3 pos;
attribute vec3 col;
uniform mat4 vp;
varying vec3 colour;
void main()
{
    colour = col;
    gl_Position = vp * vec4(pos, 1.0);
}
)";

// Label corners arrive in world space already, so there is no model matrix.
const char *TextVertex = R"(
attribute vec3 pos;
attribute vec2 uv;
uniform mat4 vp;
varying vec2 tc;
void main()
{
    tc = uv;
    gl_Position = vp * vec4(pos, 1.0);
}
)";

// The text is plain white; the atlas contributes just its alpha.
const char *TextFragment = R"(
uniform sampler2D atlas;
varying vec2 tc;
void main() { gl_FragColor = vec4(1.0, 1.0, 1.0, texture2D(atlas, tc).a); }
)";

// Turns view coordinates with y pointing down into clip space with y pointing up. In a view 200
// wide and 100 high, (50, 0) becomes (-0.5, 1), on the top edge.
const char *TraceVertex = R"(
attribute vec2 pos;
attribute vec4 col;
uniform vec2 viewSize;
varying vec4 colour;
void main()
{
    colour = col;
    gl_Position = vec4(pos.x / viewSize.x * 2.0 - 1.0, 1.0 - pos.y / viewSize.y * 2.0, 0.0, 1.0);
}
)";

const char *TraceFragment = R"(
varying vec4 colour;
void main() { gl_FragColor = colour; }
)";

// The quad's corners run from -1 to 1, so the texture coordinates follow from them: -1 gives 0 and
// 1 gives 1.
const char *BlitVertex = R"(
attribute vec2 pos;
varying vec2 tc;
void main()
{
    tc = pos * 0.5 + 0.5;
    gl_Position = vec4(pos, 0.0, 1.0);
}
)";

const char *BlitFragment = R"(
uniform sampler2D canvas;
varying vec2 tc;
void main() { gl_FragColor = texture2D(canvas, tc); }
)";

// The demo object: lit by the same grey light as the boxes, its colour from the texture.
const char *DemoVertex = R"(
attribute vec3 pos;
attribute vec3 normal;
attribute vec2 uv;
uniform mat4 vp;
uniform mat4 model;
uniform vec3 lightDir;
varying vec2 tc;
varying float light;
void main()
{
    vec3 n = normalize((model * vec4(normal, 0.0)).xyz);
    light = 0.55 + 0.45 * max(dot(n, lightDir), 0.0);
    tc = uv;
    gl_Position = vp * model * vec4(pos, 1.0);
}
)";

const char *DemoFragment = R"(
uniform sampler2D tex;
varying vec2 tc;
varying float light;
void main() { gl_FragColor = vec4(texture2D(tex, tc).rgb * light, 1.0); }
)";

constexpr int SphereSlices = 32, SphereStacks = 16, SphereFloats = 8;

// Triangles of a sphere of radius 0.5: position, normal, texture coordinate.
std::vector<float> uvSphere()
{
    std::vector<float> v;
    auto vertex = [&v](int slice, int stack) {
        // slice runs up to SphereSlices inclusive: the last column lies on the first one but has u
        // = 1 instead of 0, so the texture does not run backwards across the seam.
        const double lon = 2 * M_PI * slice / SphereSlices, lat = M_PI * stack / SphereStacks;
        const float nx = float(std::sin(lat) * std::cos(lon)), ny = float(std::cos(lat)), nz = float(-std::sin(lat) * std::sin(lon));
        // The normal of a sphere round the origin is its unit position, and half of it is the
        // point at radius 0.5.
        v.insert(v.end(), {nx / 2, ny / 2, nz / 2, nx, ny, nz, float(slice) / SphereSlices, float(stack) / SphereStacks});
    };
    for (int i = 0; i < SphereSlices; ++i) {
        for (int k = 0; k < SphereStacks; ++k) {
            // Two triangles per patch, 32 x 16 x 6 = 3072 vertices in all. At each pole one of the
            // two has no area, which draws nothing.
            vertex(i, k), vertex(i, k + 1), vertex(i + 1, k + 1);
            vertex(i, k), vertex(i + 1, k + 1), vertex(i + 1, k);
        }
    }
    return v;
}

constexpr int TraceFloats = 6;            // x, y, r, g, b, a
constexpr int TraceVerticesPerSegment = 6;
// The largest number of trace segments sent at once; the size of the m_traces buffer and the check
// in paintTraces() both come from it.
constexpr int TraceCapacity = TDrawBuffer::WrapAt * DrawFingers;
constexpr int OverlayLineCapacity = 4096; // grid, border, outline and dashes

// A unit box centred on the origin: per face two triangles, position then normal.
std::vector<float> unitBox()
{
    std::vector<float> v;
    const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto &n : faces) {
        // Two axes spanning the face, b = n x a.
        const float a[3] = {n[0] != 0 ? 0.0f : 1.0f, n[0] != 0 ? 1.0f : 0.0f, 0};
        const float b[3] = {n[1] * a[2] - n[2] * a[1], n[2] * a[0] - n[0] * a[2], n[0] * a[1] - n[1] * a[0]};
        // As b = n x a, a x b gives n again, and this corner order runs counter-clockwise seen
        // from outside. The back-face culling in render() relies on it; reversed, the boxes would
        // show their insides.
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (const auto &c : corners) {
            // For n = (1, 0, 0), a is the y axis and b the z axis, and the corner (-1, -1) lands
            // at (0.5, -0.5, -0.5). Six faces of six vertices make 36 vertices or 216 floats.
            for (int i = 0; i < 3; ++i)
                v.push_back(0.5f * n[i] + 0.5f * c[0] * a[i] + 0.5f * c[1] * b[i]);
            v.insert(v.end(), {n[0], n[1], n[2]});
        }
    }
    return v;
}

} // namespace

// Runs from makeCurrent() with the context current, once until releaseGL() clears m_glReady. It
// also resets what is remembered about the cached content, as fresh buffers hold none of it.
void TSceneGLRenderer::initializeGL()
{
    initializeOpenGLFunctions();
    const GLubyte *renderer = glGetString(GL_RENDERER);
    // glGetString() may return null; the name is then empty, which does not count as software.
    m_software = IsSoftware(QString::fromLatin1(renderer ? reinterpret_cast<const char *>(renderer) : ""));

    m_boxProgram = std::make_unique<QOpenGLShaderProgram>();
    m_boxProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, BoxVertex);
    m_boxProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, BoxFragment);
    // Attribute locations take effect at link time, so they are bound before link(). The drawing
    // code uses the bare numbers 0, 1 and 2.
    m_boxProgram->bindAttributeLocation("pos", 0);
    m_boxProgram->bindAttributeLocation("normal", 1);
    m_boxProgram->link();

    m_batchProgram = std::make_unique<QOpenGLShaderProgram>();
    m_batchProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, BatchVertex);
    m_batchProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, BoxFragment);
    m_batchProgram->bindAttributeLocation("pos", 0);
    m_batchProgram->bindAttributeLocation("col", 1);
    m_batchProgram->link();
    m_boxBatch.create();
    m_boxBatch.setUsagePattern(QOpenGLBuffer::DynamicDraw);
    m_boxBatch.bind();
    // The size comes from the capacity reserved in the constructor, room for a full grid of boxes.
    // Later frames just write() into the buffer, and write() cannot enlarge it.
    m_boxBatch.allocate(int(m_boxVertices.capacity() * sizeof(float)));
    m_boxBatch.release();

    m_textProgram = std::make_unique<QOpenGLShaderProgram>();
    m_textProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, TextVertex);
    m_textProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, TextFragment);
    m_textProgram->bindAttributeLocation("pos", 0);
    m_textProgram->bindAttributeLocation("uv", 1);
    m_textProgram->link();

    m_traceProgram = std::make_unique<QOpenGLShaderProgram>();
    m_traceProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, TraceVertex);
    m_traceProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, TraceFragment);
    m_traceProgram->bindAttributeLocation("pos", 0);
    m_traceProgram->bindAttributeLocation("col", 1);
    m_traceProgram->link();
    m_traces.create();
    m_traces.setUsagePattern(QOpenGLBuffer::DynamicDraw);
    m_traces.bind();
    m_traces.allocate(int(size_t(TraceCapacity) * TraceVerticesPerSegment * TraceFloats * sizeof(float)));
    m_traces.release();
    // Forgets how far the traces were drawn, so that drawing starts again from the first entry.
    m_traceKey = {};
    m_traceEntries = 0;

    m_blitProgram = std::make_unique<QOpenGLShaderProgram>();
    m_blitProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, BlitVertex);
    m_blitProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, BlitFragment);
    m_blitProgram->bindAttributeLocation("pos", 0);
    m_blitProgram->link();
    m_overlayLines.create();
    m_overlayLines.setUsagePattern(QOpenGLBuffer::DynamicDraw);
    m_overlayLines.bind();
    m_overlayLines.allocate(int(size_t(OverlayLineCapacity) * TraceVerticesPerSegment * TraceFloats * sizeof(float)));
    m_overlayLines.release();
    // With the copy empty and the size invalid, the first paintOverlayLines() sees a difference
    // and fills the new buffer.
    m_overlayLinesShown.clear();
    m_overlayVertexCount = 0;
    m_overlayLinesSize = {};

    // Four corners for a triangle strip that covers the whole viewport.
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    m_quad.create();
    m_quad.bind();
    m_quad.allocate(quad, int(sizeof(quad)));
    m_quad.release();

    const std::vector<float> &box = m_unitBox;
    m_cube.create();
    m_cube.bind();
    m_cube.allocate(box.data(), int(box.size() * sizeof(float)));
    m_cube.release();

    m_labels.create();
    m_labels.setUsagePattern(QOpenGLBuffer::DynamicDraw);
    m_labels.bind();
    // As with the boxes, the reserved capacity sets the buffer size, so the reserve in the
    // constructor must cover the longest labels.
    m_labels.allocate(int(m_labelVertices.capacity() * sizeof(float)));
    m_labels.release();

    m_demoProgram = std::make_unique<QOpenGLShaderProgram>();
    m_demoProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, DemoVertex);
    m_demoProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, DemoFragment);
    m_demoProgram->bindAttributeLocation("pos", 0);
    m_demoProgram->bindAttributeLocation("normal", 1);
    m_demoProgram->bindAttributeLocation("uv", 2);
    m_demoProgram->link();
    const std::vector<float> sphere = uvSphere();
    m_sphereVertices = int(sphere.size() / SphereFloats);
    m_sphere.create();
    m_sphere.bind();
    m_sphere.allocate(sphere.data(), int(sphere.size() * sizeof(float)));
    m_sphere.release();
    for (size_t i = 0; i < m_demoTextures.size(); ++i) {
        const QImage picture = ScenePictures::DemoTexture(int(i));
        auto tex = std::make_unique<QOpenGLTexture>(picture.mirrored(), QOpenGLTexture::DontGenerateMipMaps);
        tex->setMinificationFilter(QOpenGLTexture::Linear);
        tex->setMagnificationFilter(QOpenGLTexture::Linear);
        tex->setWrapMode(QOpenGLTexture::Repeat);
        // A texture that could not be created leaves a null entry: paintDemo() then draws the cube
        // instead, and TextureOk() returns false.
        m_demoTextures[i] = tex->isCreated() ? std::move(tex) : nullptr;
    }

    buildAtlas();
    // The label keys may be unchanged since an earlier context, yet the new buffer is empty, so
    // the next render() has to upload in any case.
    m_labelsDirty = true;
    m_glReady = true;
}

void TSceneGLRenderer::releaseGL()
{
    if (!m_glReady)
        return;
    // Cleared first, so a second call returns at once and a later makeCurrent() would set
    // everything up again.
    m_glReady = false;
    // GL objects can be deleted only while their context, or one sharing with it, is current;
    // hence everything below comes before doneCurrent().
    m_context->makeCurrent(m_surface.get());
    m_target.reset();
    m_resolved.reset();
    m_atlas.reset();
    m_cube.destroy();
    m_boxBatch.destroy();
    m_batchProgram.reset();
    m_labels.destroy();
    m_traces.destroy();
    m_traceProgram.reset();
    m_traceCanvas.reset();
    m_quad.destroy();
    m_overlayLines.destroy();
    m_blitProgram.reset();
    m_boxProgram.reset();
    m_textProgram.reset();
    m_demoProgram.reset();
    m_sphere.destroy();
    for (auto &t : m_demoTextures)
        t.reset();
    m_context->doneCurrent();
}

void TSceneGLRenderer::buildAtlas()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(33);
    const QFontMetricsF fm(font);
    // The two extra pixels leave an empty margin of one on each side of a glyph, so linear
    // filtering at its edge does not pick up the neighbour.
    const int cellW = int(std::ceil(fm.maxWidth())) + 2;
    const int cellH = int(std::ceil(fm.height())) + 2;
    // Rounds up: 95 characters in 16 columns give (126 - 32 + 16) / 16 = 6 rows.
    const int rows = (AtlasLast - AtlasFirst + AtlasColumns) / AtlasColumns;
    QImage img(cellW * AtlasColumns, cellH * rows, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::white);
    for (int ch = AtlasFirst; ch <= AtlasLast; ++ch) {
        const int i = ch - AtlasFirst;
        // Characters fill the grid row by row: 'A' is 65, so i = 33 puts it in column 1, row 2.
        const int x = (i % AtlasColumns) * cellW, y = (i / AtlasColumns) * cellH;
        // drawText() takes the baseline, so the ascent is added to reach it from the top of the
        // cell.
        p.drawText(QPointF(x + 1, y + 1 + fm.ascent()), QString(QChar(ch)));
        Glyph &g = m_glyphs[size_t(ch)];
        g.advance = float(fm.horizontalAdvance(QChar(ch)));
        g.u0 = float(x + 1) / img.width();
        // The right edge uses the glyph's own advance rather than the cell width, so narrow
        // letters are cut out narrow and set close together.
        g.u1 = float(x + 1 + g.advance) / img.width();
        g.v0 = float(y + 1) / img.height();
        g.v1 = float(y + 1 + fm.height()) / img.height();
    }
    p.end();
    m_lineHeight = float(fm.height());
    m_atlas = std::make_unique<QOpenGLTexture>(img);
    // The mipmaps the texture makes by default keep small, distant labels from flickering.
    m_atlas->setMinificationFilter(QOpenGLTexture::LinearMipMapLinear);
    m_atlas->setMagnificationFilter(QOpenGLTexture::Linear);
    m_atlas->setWrapMode(QOpenGLTexture::ClampToEdge);
}

// Besides answering, it brings m_labelKeys up to date, which buildLabelVertices() reads. The loop
// therefore goes through all cells even after the first difference.
bool TSceneGLRenderer::labelsChanged()
{
    const TSceneModel &scene = m_in->scene;
    bool changed = m_builtGeneration != scene.Generation();
    m_builtGeneration = scene.Generation();
    for (int t = 0; t < GridTxCount; ++t) {
        for (int r = 0; r < GridRxCount; ++r) {
            const TSceneCell &c = scene.Cell(t, r);
            // A label also counts as hidden when its box is. The key holds all that affects a
            // label's vertices, so a change of colour or height alone costs no rebuild unless the
            // generation changed.
            LabelKey k{c.text, c.textLength, c.label, c.labelRoll, c.labelVisible && c.boxVisible};
            LabelKey &old = m_labelKeys[size_t(t * GridRxCount + r)];
            if (!(k == old)) {
                old = k;
                changed = true;
            }
        }
    }
    return changed;
}

// Works in two passes over each label: the first measures the lines, the second places the glyphs,
// since a line can be centred only once its full width is known.
void TSceneGLRenderer::buildLabelVertices()
{
    m_labelVertices.clear();
    for (const LabelKey &k : m_labelKeys) {
        if (!k.visible || k.length == 0)
            continue;
        // Lines of the label, split at line feeds; carriage returns take no room.
        int lines = 1;
        float widths[4] = {0, 0, 0, 0};
        for (int i = 0; i < k.length; ++i) {
            const unsigned char ch = static_cast<unsigned char>(k.text[size_t(i)]);
            // Widths are kept for four lines. A further line feed does not raise the count, and
            // the characters after it add to the fourth width.
            if (ch == '\n' && lines < 4)
                ++lines;
            else if (ch >= AtlasFirst && ch <= AtlasLast)
                widths[lines - 1] += m_glyphs[ch].advance;
        }
        // Degrees to radians.
        const float rad = k.roll * 0.017453292519943295f;
        const QVector3D right(std::cos(rad), 0, -std::sin(rad));
        // Without roll, right is +x and up is -z: the label lies flat and is read from above.
        // Rolling turns both axes together about the vertical.
        const QVector3D upDir(-std::sin(rad), 0, -std::cos(rad));
        const QVector3D anchor(k.pos.x, k.pos.y, k.pos.z);
        const float totalH = lines * m_lineHeight;
        int line = 0;
        float x = -widths[0] / 2;
        for (int i = 0; i < k.length; ++i) {
            const unsigned char ch = static_cast<unsigned char>(k.text[size_t(i)]);
            if (ch == '\n') {
                ++line;
                // The index is capped to stay inside widths, as line goes on counting past the
                // fourth.
                x = -widths[std::min(line, 3)] / 2;
                continue;
            }
            if (ch < AtlasFirst || ch > AtlasLast)
                continue;
            const Glyph &g = m_glyphs[ch];
            // Centres the block on the anchor: with two lines of height H, the first spans H to 0
            // and the second 0 to -H.
            const float yTop = totalH / 2 - line * m_lineHeight;
            const float yBottom = yTop - m_lineHeight;
            auto corner = [&](float px, float py, float u, float v) {
                // Converts label pixels to world units; 100 pixels become 2 units, the width of a
                // box.
                const QVector3D p = anchor + right * (px * LabelScale) + upDir * (py * LabelScale);
                m_labelVertices.insert(m_labelVertices.end(), {p.x(), p.y(), p.z(), u, v});
            };
            // Two triangles, counter-clockwise seen from above, because culling is still on when
            // labels are drawn. The bottom corners take v1, as the atlas image counts its rows
            // from the top.
            corner(x, yBottom, g.u0, g.v1);
            corner(x + g.advance, yBottom, g.u1, g.v1);
            corner(x + g.advance, yTop, g.u1, g.v0);
            corner(x, yBottom, g.u0, g.v1);
            corner(x + g.advance, yTop, g.u1, g.v0);
            corner(x, yTop, g.u0, g.v0);
            x += g.advance;
        }
    }
    m_labelVertexCount = int(m_labelVertices.size() / 5);
}

// The order matters: opaque boxes fill the depth buffer first, then labels are blended against
// them, then the demo object is drawn with the depth test, and the flat overlay comes last without
// it.
void TSceneGLRenderer::render(const TSceneInputs &in)
{
    glClearColor(3 / 255.0f, 0, 55 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // Faces wind outwards: a flat box shows its top only, without fighting its bottom.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    const QMatrix4x4 &vp = in.viewProjection;
    const TVec3 t = in.scene.Target();

    // One draw for all boxes: the unit box scaled and moved per cell on the CPU, flat shading
    // with one light direction per box, from its centre, on the emissive colour plus the mild
    // grey light of the default material.
    const QVector3D light(t.x, t.y + 20, t.z + 60);
    m_boxVertices.clear();
    for (int tx = 0; tx < GridTxCount; ++tx) {
        for (int r = 0; r < GridRxCount; ++r) {
            const TSceneCell &c = in.scene.Cell(tx, r);
            if (!c.boxVisible)
                continue;
            // The height may be negative, so its size is used: -3 gives a box 3 high round
            // centreY. The lower bound keeps a cell of height 0 from collapsing to no thickness at
            // all.
            const float sy = std::max(std::abs(c.height), 1e-4f);
            const QVector3D toLight = (light - QVector3D(c.x, c.centreY, c.z)).normalized();
            // Six floats per vertex: u[0] to u[2] are the position, u[3] to u[5] the normal.
            for (size_t v = 0; v < m_unitBox.size(); v += 6) {
                const float *u = &m_unitBox[v];
                // The cosine between face and light, with faces turned away held at 0. A face
                // towards the light gets 0.06 + 0.12 = 0.18 on top of the cell's colour, one
                // turned away 0.06.
                const float d = std::max(u[3] * toLight.x() + u[4] * toLight.y() + u[5] * toLight.z(), 0.0f);
                const float shade = 0.06f + 0.12f * d;
                // The unit box becomes 2 wide in x and z and sy high. Moving the corners here
                // instead of by a matrix per cell is what allows one draw call for the whole grid.
                m_boxVertices.insert(m_boxVertices.end(), {c.x + 2 * u[0], c.centreY + sy * u[1], c.z + 2 * u[2],
                                                           c.colour.r + shade, c.colour.g + shade, c.colour.b + shade});
            }
        }
    }
    m_batchProgram->bind();
    m_batchProgram->setUniformValue("vp", vp);
    m_boxBatch.bind();
    m_boxBatch.write(0, m_boxVertices.data(), int(m_boxVertices.size() * sizeof(float)));
    m_batchProgram->enableAttributeArray(0);
    m_batchProgram->enableAttributeArray(1);
    m_batchProgram->setAttributeBuffer(0, GL_FLOAT, 0, 3, 6 * sizeof(float));
    m_batchProgram->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 3, 6 * sizeof(float));
    // 36 vertices per visible box, so a full grid of 150 draws 5400.
    glDrawArrays(GL_TRIANGLES, 0, int(m_boxVertices.size() / 6));
    m_batchProgram->disableAttributeArray(0);
    m_batchProgram->disableAttributeArray(1);
    m_boxBatch.release();
    m_batchProgram->release();

    // labelsChanged() stands first because it must run each time: behind a true m_labelsDirty it
    // would be skipped, and the vertices would be built from old keys.
    if (labelsChanged() || m_labelsDirty) {
        buildLabelVertices();
        m_labels.bind();
        m_labels.write(0, m_labelVertices.data(), int(m_labelVertices.size() * sizeof(float)));
        m_labels.release();
        m_labelsDirty = false;
    }
    if (m_labelVertexCount > 0) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Labels are tested against the depth of the boxes but leave none themselves; otherwise
        // the transparent parts of one glyph's quad would cut holes into whatever is drawn behind
        // it later.
        glDepthMask(GL_FALSE);
        m_textProgram->bind();
        m_textProgram->setUniformValue("vp", vp);
        m_textProgram->setUniformValue("atlas", 0);
        m_atlas->bind(0);
        m_labels.bind();
        m_textProgram->enableAttributeArray(0);
        m_textProgram->enableAttributeArray(1);
        m_textProgram->setAttributeBuffer(0, GL_FLOAT, 0, 3, 5 * sizeof(float));
        m_textProgram->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 2, 5 * sizeof(float));
        glDrawArrays(GL_TRIANGLES, 0, m_labelVertexCount);
        m_textProgram->disableAttributeArray(0);
        m_textProgram->disableAttributeArray(1);
        m_labels.release();
        m_atlas->release(0);
        m_textProgram->release();
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    // Culling ends here, so the demo object and the flat quads are drawn whichever way they wind.
    // The depth test stays on for the demo object, so boxes in front hide it.
    glDisable(GL_CULL_FACE);
    if (in.demo.sphereVisible || in.demo.cubeVisible)
        paintDemo(vp);
    glDisable(GL_DEPTH_TEST);
    paintOverlayLines();
    if (in.overlay.drawMode == int(TDrawMode::LineDraw))
        paintTraces();
}


void TSceneGLRenderer::paintDemo(const QMatrix4x4 &vp)
{
    const TGestureDemo &demo = m_in->demo;
    const QMatrix4x4 &model = m_in->demoObject;
    const TVec3 o = m_in->scene.CameraOffset();
    const QVector3D light = QVector3D(o.x, o.y + 20, o.z).normalized();
    // The tap count selects one of three textures in turn: 0, 1, 2, then 0 again. tex is also null
    // for a missing texture, and the code then goes on to the cube.
    QOpenGLTexture *tex = demo.sphereVisible ? m_demoTextures[size_t(demo.SingleTapIndex % 3)].get() : nullptr;
    if (tex) {
        m_demoProgram->bind();
        m_demoProgram->setUniformValue("vp", vp);
        m_demoProgram->setUniformValue("model", model);
        m_demoProgram->setUniformValue("lightDir", light);
        m_demoProgram->setUniformValue("tex", 0);
        tex->bind(0);
        m_sphere.bind();
        // The sphere has three attributes of 3, 3 and 2 floats, which gives the offsets 0, 3 and 6
        // below.
        for (int a = 0; a < 3; ++a)
            m_demoProgram->enableAttributeArray(a);
        m_demoProgram->setAttributeBuffer(0, GL_FLOAT, 0, 3, SphereFloats * sizeof(float));
        m_demoProgram->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 3, SphereFloats * sizeof(float));
        m_demoProgram->setAttributeBuffer(2, GL_FLOAT, 6 * sizeof(float), 2, SphereFloats * sizeof(float));
        glDrawArrays(GL_TRIANGLES, 0, m_sphereVertices);
        for (int a = 0; a < 3; ++a)
            m_demoProgram->disableAttributeArray(a);
        m_sphere.release();
        tex->release(0);
        m_demoProgram->release();
        return;
    }
    // The cube: a 2 x 2 x 2 box in a light grey.
    QMatrix4x4 cube = model;
    // scale() multiplies from the right, so the box grows about its own centre before model turns
    // and moves it.
    cube.scale(2);
    m_boxProgram->bind();
    m_boxProgram->setUniformValue("vp", vp);
    m_boxProgram->setUniformValue("model", cube);
    // The shader wants a position, not a direction. Column 3 of model is the cube's centre, and a
    // point 60 units from it along light gives exactly that direction back once the shader
    // subtracts the centre.
    m_boxProgram->setUniformValue("lightPos", QVector3D(model.column(3).toVector3D()) + light * 60);
    m_boxProgram->setUniformValue("emissive", QVector3D(0.55f, 0.55f, 0.6f));
    m_cube.bind();
    m_boxProgram->enableAttributeArray(0);
    m_boxProgram->enableAttributeArray(1);
    m_boxProgram->setAttributeBuffer(0, GL_FLOAT, 0, 3, 6 * sizeof(float));
    m_boxProgram->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 3, 6 * sizeof(float));
    glDrawArrays(GL_TRIANGLES, 0, 36);
    m_boxProgram->disableAttributeArray(0);
    m_boxProgram->disableAttributeArray(1);
    m_cube.release();
    m_boxProgram->release();
}


// Appends six vertices per line, 36 floats. Colour channels are scaled from 0..255 to 0..1, while
// alpha is passed on as it is.
void TSceneGLRenderer::appendQuads(const std::vector<TOverlayLine> &lines, std::vector<float> &out) const
{
    for (const TOverlayLine &l : lines) {
        const auto [p0, p1, p2, p3] = m_in->LineQuad(l);
        const float c[4] = {l.colour.r / 255.0f, l.colour.g / 255.0f, l.colour.b / 255.0f, float(l.colour.alpha)};
        // Splits the quad along the diagonal from p0 to p2, so the four points have to come in
        // order round its edge.
        for (const QPointF &q : {p0, p1, p2, p0, p2, p3})
            out.insert(out.end(), {float(q.x()), float(q.y()), c[0], c[1], c[2], c[3]});
    }
}

// Draws vertices made by appendQuads() into whichever framebuffer is bound. Blending and the
// viewport are up to the caller.
void TSceneGLRenderer::drawQuads(QOpenGLBuffer &buffer, int vertices)
{
    if (vertices <= 0)
        return;
    buffer.bind();
    m_traceProgram->bind();
    // This is the view's size in logical units, like the line coordinates; the viewport stretches
    // the result to device pixels.
    m_traceProgram->setUniformValue("viewSize", QVector2D(float(m_in->size.width()), float(m_in->size.height())));
    m_traceProgram->enableAttributeArray(0);
    m_traceProgram->enableAttributeArray(1);
    m_traceProgram->setAttributeBuffer(0, GL_FLOAT, 0, 2, TraceFloats * sizeof(float));
    m_traceProgram->setAttributeBuffer(1, GL_FLOAT, 2 * sizeof(float), 4, TraceFloats * sizeof(float));
    glDrawArrays(GL_TRIANGLES, 0, vertices);
    m_traceProgram->disableAttributeArray(0);
    m_traceProgram->disableAttributeArray(1);
    m_traceProgram->release();
    buffer.release();
}

void TSceneGLRenderer::paintOverlayLines()
{
    // Grid, border, outline and dashes change only with the options and the viewer's size.
    const TOverlayList &list = m_in->overlayList;
    if (!(list.lines == m_overlayLinesShown) || m_overlayLinesSize != m_in->size) {
        m_overlayLinesSize = m_in->size;
        m_overlayLinesShown = list.lines;
        // The buffer has room for 4096 lines, so the list is cut before its vertices are made, and
        // lines beyond that are not drawn.
        if (m_overlayLinesShown.size() > size_t(OverlayLineCapacity))
            m_overlayLinesShown.resize(size_t(OverlayLineCapacity));
        m_overlayVertices.clear();
        appendQuads(m_overlayLinesShown, m_overlayVertices);
        m_overlayLines.bind();
        m_overlayLines.write(0, m_overlayVertices.data(), int(m_overlayVertices.size() * sizeof(float)));
        m_overlayLines.release();
        m_overlayVertexCount = int(m_overlayVertices.size() / TraceFloats);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawQuads(m_overlayLines, m_overlayVertexCount);
    glDisable(GL_BLEND);
}

// Traces collect on a transparent canvas of their own: each pass adds the entries new since the
// last one and then lays the canvas over the picture. The cost of a frame depends on the new
// entries, not on the length of the traces.
void TSceneGLRenderer::paintTraces()
{
    const TOverlayOptions &o = m_in->overlay;
    const TDrawBuffer &buf = m_in->drawBuf;
    const QSize pixels = m_target->size();
    const TTraceKey key = TTraceKey::From(*m_in);
    const int to = buf.FDrawBufIndex;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A new canvas holds none of the traces drawn so far, so the key describing the old one is
    // dropped.
    if (!m_traceCanvas || m_traceCanvas->size() != pixels) {
        m_traceCanvas = std::make_unique<QOpenGLFramebufferObject>(pixels);
        m_traceKey = {};
    }
    // Starts over when the key differs, or when the buffer's index went back: after 500 entries an
    // index of 3 means the buffer was refilled, so the canvas is cleared and entries 0 to 3 are
    // drawn.
    if (!(key == m_traceKey) || to < m_traceEntries) {
        m_traceKey = key;
        m_traceEntries = 0;
        m_traceCanvas->bind();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        m_traceCanvas->bind();
    }
    glViewport(0, 0, pixels.width(), pixels.height());
    if (to > m_traceEntries) {
        m_traceLines.clear();
        // Hands over just the new range: with 120 entries drawn and the index at 125, it runs from
        // 120 to 125.
        AppendTraces(o, TOverlayMetrics::From(o), buf, m_traceEntries, to, m_traceLines);
        m_traceVertices.clear();
        appendQuads(m_traceLines, m_traceVertices);
        const int vertices = int(m_traceVertices.size() / TraceFloats);
        if (vertices > 0 && vertices <= TraceCapacity * TraceVerticesPerSegment) {
            m_traces.bind();
            m_traces.write(0, m_traceVertices.data(), int(m_traceVertices.size() * sizeof(float)));
            m_traces.release();
            drawQuads(m_traces, vertices);
        }
        m_traceEntries = to;
    }
    // Drawing went to the canvas until here; the target must be bound again before the canvas is
    // laid over it.
    m_target->bind();
    glViewport(0, 0, pixels.width(), pixels.height());

    // The canvas over the viewer.
    m_blitProgram->bind();
    m_blitProgram->setUniformValue("canvas", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_traceCanvas->texture());
    m_quad.bind();
    m_blitProgram->enableAttributeArray(0);
    m_blitProgram->setAttributeBuffer(0, GL_FLOAT, 0, 2, 2 * sizeof(float));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    m_blitProgram->disableAttributeArray(0);
    m_quad.release();
    glBindTexture(GL_TEXTURE_2D, 0);
    m_blitProgram->release();
    glDisable(GL_BLEND);
}

// Makes no GL calls, as there is no context yet. The reserved sizes of m_boxVertices and
// m_labelVertices matter beyond speed: initializeGL() sizes the GL buffers from them.
TSceneGLRenderer::TSceneGLRenderer()
    : m_unitBox(unitBox())
{
    m_boxVertices.reserve(size_t(ChannelCount) * m_unitBox.size());
    // Room for full labels in all cells, with six vertices of five floats per character.
    m_labelVertices.reserve(size_t(ChannelCount) * TSceneCell::TextCapacity * 6 * 5);
    m_overlayLinesShown.reserve(OverlayLineCapacity);
    m_overlayVertices.reserve(size_t(OverlayLineCapacity) * TraceVerticesPerSegment * TraceFloats);
    m_traceLines.reserve(1024);
    m_traceVertices.reserve(1024 * TraceVerticesPerSegment * TraceFloats);
}

TSceneGLRenderer::~TSceneGLRenderer()
{
    // Runs in the body because the context and surface are members: they must still exist while
    // the GL objects are deleted.
    releaseGL();
}

// Creates the context on first use. A failure is remembered in m_failed and no further attempt is
// made; paint() then fills the image with the background colour.
bool TSceneGLRenderer::makeCurrent()
{
    if (m_failed)
        return false;
    if (!m_context) {
        m_context = std::make_unique<QOpenGLContext>();
        m_surface = std::make_unique<QOffscreenSurface>();
        m_surface->setFormat(m_context->format());
        m_surface->create();
        if (!m_context->create() || !m_surface->isValid()) {
            m_failed = true;
            return false;
        }
    }
    if (!m_context->makeCurrent(m_surface.get())) {
        m_failed = true;
        return false;
    }
    // Needs the current context, hence after makeCurrent() has succeeded.
    if (!m_glReady)
        initializeGL();
    return true;
}

void TSceneGLRenderer::paint(QPainter &p, const TSceneInputs &in)
{
    // Device pixels: a view of 300 x 200 at a ratio of 1.5 is drawn as 450 x 300.
    const QSize pixels(int(in.size.width() * in.dpr), int(in.size.height() * in.dpr));
    if (in.changed || m_image.size() != pixels) {
        m_in = &in;
        if (pixels.isEmpty() || !makeCurrent()) {
            // Without GL or without area the picture is the background colour of render() alone.
            // At least 1 x 1 pixel, because an image of size 0 is null and cannot be filled.
            m_image = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
            m_image.fill(QColor(3, 0, 55));
        } else {
            if (!m_target || m_target->size() != pixels) {
                QOpenGLFramebufferObjectFormat f;
                f.setAttachment(QOpenGLFramebufferObject::Depth);
                // Two samples smooth the edges; a software rasteriser pays for them with about
                // as much time again as the whole picture, so it draws without.
                f.setSamples(m_software ? 0 : 2);
                m_target = std::make_unique<QOpenGLFramebufferObject>(pixels, f);
                // glReadPixels() cannot read a multisampled framebuffer, so the samples are first
                // resolved into this plain one.
                m_resolved = std::make_unique<QOpenGLFramebufferObject>(pixels);
                m_image = QImage(pixels, QImage::Format_RGB32);
            }
            m_target->bind();
            glViewport(0, 0, pixels.width(), pixels.height());
            render(in);
            QOpenGLFramebufferObject::blitFramebuffer(m_resolved.get(), m_target.get());
            // The picture is opaque: alpha 1 everywhere, as the raster image format expects.
            m_resolved->bind();
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            // The mask also applies to glClear(), so leaving it at alpha only would keep the next
            // frame from clearing its colours.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // BGRA bytes are the memory layout of Format_RGB32 on a little-endian machine, and
            // rows of four-byte pixels need no padding, so the data goes straight into the image.
            glReadPixels(0, 0, pixels.width(), pixels.height(), GL_BGRA, GL_UNSIGNED_BYTE, m_image.bits());
            m_resolved->release();
            m_context->doneCurrent();
            // GL rows run bottom to top.
            const qsizetype line = m_image.bytesPerLine();
            std::vector<uchar> &row = m_rowSwap;
            row.resize(size_t(line));
            // Swaps rows from both ends towards the middle. With a height of 5 the pairs are 0 and
            // 4, 1 and 3, and row 2 stays where it is.
            for (int y = 0; y < pixels.height() / 2; ++y) {
                uchar *a = m_image.scanLine(y), *b = m_image.scanLine(pixels.height() - 1 - y);
                std::memcpy(row.data(), a, size_t(line));
                std::memcpy(a, b, size_t(line));
                std::memcpy(b, row.data(), size_t(line));
            }
        }
        // With the ratio set, drawImage() shows the device pixels at the view's logical size.
        m_image.setDevicePixelRatio(in.dpr);
        // The inputs belong to the caller, so the pointer is not kept beyond the pass.
        m_in = nullptr;
    }
    p.drawImage(QPointF(0, 0), m_image);
}

bool TSceneGLRenderer::TextureOk(int index) const
{
    if (index < 0 || index >= int(m_demoTextures.size()))
        return false;
    // Until GL has been set up, nothing is known of the textures, and a valid index counts as
    // fine.
    return !m_glReady || m_demoTextures[size_t(index)] != nullptr;
}

// Asks a short-lived context of its own, so it works without a renderer object. The answer is kept
// for the life of the program. The first call leaves no context current on its thread.
QString TSceneGLRenderer::RendererString()
{
    static const QString text = [] {
        QOpenGLContext context;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface))
            return QStringLiteral("no OpenGL");
        QOpenGLFunctions *f = context.functions();
        const auto str = [f](GLenum name) {
            const GLubyte *s = f->glGetString(name);
            return s ? QString::fromLatin1(reinterpret_cast<const char *>(s)) : QString();
        };
        const QString result = str(GL_RENDERER) + QStringLiteral(", OpenGL ") + str(GL_VERSION);
        context.doneCurrent();
        return result;
    }();
    return text;
}

bool TSceneGLRenderer::SoftwareRendering()
{
    return IsSoftware(RendererString());
}

// Compares in lower case and looks for parts of the text, since the names come with versions and
// other details. "no OpenGL" from RendererString() counts as software too.
bool TSceneGLRenderer::IsSoftware(const QString &renderer)
{
    const QString r = renderer.toLower();
    return r.contains(QLatin1String("llvmpipe")) || r.contains(QLatin1String("softpipe"))
           || r.contains(QLatin1String("swrast")) || r.contains(QLatin1String("software"))
           || r.startsWith(QLatin1String("no opengl"));
}
