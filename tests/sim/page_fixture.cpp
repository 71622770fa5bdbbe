/*
 * Builds scan parameter records, turns them into window descriptors, and reads simulated pages
 * back through the IO object. A record passes through WindowFor before either the device's parser
 * or the IO object sees it, so both get the same bytes. A window has to be set before pages are
 * read. The read helpers append the valid bytes of a block before they look at its result, because
 * the read that ends a side can still carry data.
 */
#include "tests/sim/page_fixture.h"

#include <cstring>

SCANPARAMETER_UNION ScanParams(uint32_t mode, uint8_t bitsPerPixel, uint16_t dpi, uint16_t method, uint32_t width,
                               uint32_t length)
{
    SCANPARAMETER_UNION p;
    std::memset(&p, 0, sizeof p);
    p.Version = 200;
    p.Size = sizeof p;
    p.Width = width;
    p.Length = length;
    p.XRes = p.YRes = dpi;
    // Width and length are in 1/300 inch: 600 at 200 dpi gives 200 * 600 / 300 = 400 pixels. At 24
    // bits that makes 1200 bytes per line below. Both divisions drop the remainder.
    p.PixelNum = dpi * width / 300;
    p.LineNum = dpi * length / 300;
    p.BitsPerPixel = bitsPerPixel;
    p.BytesPerLine = p.PixelNum * bitsPerPixel / 8;
    p.ScanMode = mode;
    p.ScanMethod = method;
    if ((mode >> 24) >= 3 && (mode >> 24) <= 6) p.Compression = 0x84;
    return p;
}

KQ_WindowDataSet_VER2 WindowFor(const SCANPARAMETER_UNION &p)
{
    KQ_WindowDataSet_VER2 w;
    BuildWindowDescriptor(0x1234, p, &w);
    return w;
}

kqsim::ScanWindow DeviceWindow(const SCANPARAMETER_UNION &p)
{
    KQ_WindowDataSet_VER2 w = WindowFor(p);
    std::optional<kqsim::ScanWindow> parsed = kqsim::ParseScanWindow(w.bytes, sizeof w.bytes);
    EXPECT_TRUE(parsed.has_value());
    // EXPECT_TRUE doesn't stop the function, so a refused window still needs something to return;
    // the empty one avoids reading an optional without a value.
    return parsed.value_or(kqsim::ScanWindow{});
}

DuplexSheet ReadBothBuffers(IoObject &io, uint32_t block)
{
    DuplexSheet sheet;
    std::vector<uint8_t> f(block), r(block);
    // The bound ends the test even if the device never reports an end of page.
    for (int i = 0; i < 100000; ++i) {
        uint32_t got = 0;
        bool ok = io.ReadImage(nullptr, f.data(), r.data(), block, 0, &got);
        sheet.front.insert(sheet.front.end(), f.begin(), f.begin() + got);
        sheet.rear.insert(sheet.rear.end(), r.begin(), r.begin() + got);
        if (!ok) {
            sheet.codes.push_back(io.lErrorCode);
            break;
        }
    }
    return sheet;
}

DuplexSheet ReadInTurn(IoObject &io, uint32_t block)
{
    DuplexSheet sheet;
    std::vector<uint8_t> data(block);
    bool ended[2] = {false, false};
    int side = 0;
    for (int i = 0; i < 100000 && !(ended[0] && ended[1]); ++i) {
        uint32_t got = 0;
        bool ok = io.ReadImage(nullptr, data.data(), nullptr, block, 0, &got);
        std::vector<uint8_t> &out = side == 0 ? sheet.front : sheet.rear;
        out.insert(out.end(), data.begin(), data.begin() + got);
        if (!ok) {
            sheet.codes.push_back(io.lErrorCode);
            ended[side] = true;
        }
        // Changes sides only while the other one still runs. If the front ends first, the next
        // read is for the rear and stays there, since ended[0] is set.
        if (!ended[1 - side]) side = 1 - side;
    }
    return sheet;
}

void PageSourceTest::SetWindow(const SCANPARAMETER_UNION &p)
{
    KQ_WindowDataSet_VER2 w = WindowFor(p);
    ASSERT_TRUE(io->SetWindow(w.bytes, sizeof w.bytes));
}

PageSourceTest::Block PageSourceTest::ReadFront(uint32_t length)
{
    Block b;
    b.data.assign(length, 0);
    b.ok = io->ReadImage(nullptr, b.data.data(), nullptr, length, 0, &b.got);
    b.code = b.ok ? 0 : io->lErrorCode;
    return b;
}

PageSourceTest::SideRead PageSourceTest::ReadToEnd(uint32_t block, uint32_t maxReads)
{
    SideRead side;
    while (side.reads < maxReads) {
        Block b = ReadFront(block);
        ++side.reads;
        side.bytes.insert(side.bytes.end(), b.data.begin(), b.data.begin() + b.got);
        // Keeps the full block, including what lies past got; bytes holds only the valid part.
        side.last = b.data;
        if (!b.ok) {
            side.code = b.code;
            break;
        }
    }
    return side;
}

int PageSourceTest::PaperByte()
{
    uint8_t status[5] = {};
    if (!io->MediaCheck(status, sizeof status, 0)) return -1;
    return status[4];
}

std::vector<uint8_t> PageSourceTest::ReferenceBytes(uint32_t page, kqsim::SheetSide side) const
{
    std::optional<kqsim::SideImage> image = pages.Reference(page, side);
    EXPECT_TRUE(image.has_value()) << "page " << page;
    return image ? image->bytes : std::vector<uint8_t>{};
}
