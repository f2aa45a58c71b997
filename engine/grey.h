#pragma once

// The program's one grey value of an 8-bit red, green and blue:
// (218 R + 732 G + 74 B) >> 10. The weights add up to 1024, so white stays 255.
namespace Grey {

constexpr int red_weight = 218;
constexpr int green_weight = 732;
constexpr int blue_weight = 74;
constexpr int shift = 10;

constexpr int of(int red, int green, int blue)
{
    return (red_weight * red + green_weight * green + blue_weight * blue) >> shift;
}

// The same by table look-ups, for the loops over every pixel of a scan.
class Table {
public:
    constexpr Table()
    {
        for (int i = 0; i < 256; ++i) {
            r[i] = red_weight * i;
            g[i] = green_weight * i;
            b[i] = blue_weight * i;
        }
    }

    unsigned char operator()(int red, int green, int blue) const
    {
        return static_cast<unsigned char>((r[red] + g[green] + b[blue]) >> shift);
    }

private:
    int r[256] = {};
    int g[256] = {};
    int b[256] = {};
};

// The one table, made at compile time.
inline constexpr Table table{};

static_assert(of(255, 255, 255) == 255, "white stays white");

} // namespace Grey
