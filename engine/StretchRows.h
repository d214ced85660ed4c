#pragma once
// Widening a frame to square pixels for the stream: Movira's bitmap rows
// (B, G, R; rows padded to 4 bytes) stretched across to another width at
// the same height, into packed R, G, B rows, in one pass. A receiver of the
// stream knows no pixel aspect, so anamorphic frames leave at the width
// they are seen at.
//
// Each sent pixel is the linear mix of the two stored pixels around its
// centre (centres aligned: sent x + 1/2 sits at (x + 1/2) x stored / sent),
// with the weight in 1/128 steps and rounded; the edges repeat the edge
// pixels. The height is kept, so nothing is mixed vertically.

#include <cstdint>
#include <memory>
#include <vector>

class StretchRows {
public:
    // Which routine Run uses: the fastest this CPU runs, or the portable
    // one every CPU falls back to (both give the same bytes).
    enum class Path { Fastest, Portable };

    // Sets the widths (both at least 1); the column tables are made once
    // per pair of widths.
    void Prepare(unsigned storedWidth, unsigned sentWidth);
    unsigned StoredWidth() const { return m_storedWidth; }
    unsigned SentWidth() const { return m_sentWidth; }

    // height rows of the stored width from src to dst (sentWidth x height
    // x 3 bytes), in the same row order.
    void Run(const unsigned char* src, unsigned height, unsigned char* dst,
             Path path = Path::Fastest) const;

    // Per sent column: the stored pixels mixed and the weight of the right
    // one, in 1/128 (0..127; a column on a stored pixel takes that pixel
    // twice at 64 each, so the left weight 128 - right never exceeds 127).
    struct Column {
        uint32_t left;   // byte offset of the left pixel in a stored row
        uint32_t right;  // of the right one
        uint8_t weightRight;
    };
    const std::vector<Column>& Columns() const { return m_columns; }

    // The fast routine's own tables (none where the CPU has no such routine).
    struct Blocks;

private:
    void RunPortable(const unsigned char* src, unsigned height, unsigned char* dst) const;

    unsigned m_storedWidth = 0;
    unsigned m_sentWidth = 0;
    std::vector<Column> m_columns;
    std::shared_ptr<const Blocks> m_blocks;
};
