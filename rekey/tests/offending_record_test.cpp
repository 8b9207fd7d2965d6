// offending_record_test.cpp - show_offending_record: one cell per byte,
// wrapping at the window's edge, control bytes as "?" and byte 0 as φ, the
// parts of the refusing key highlighted in colour and on a monochrome
// display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/screen_frame.h"
#include "kf.h"
#include "pc/headless/headless.h"
#include "rekey.h"
#include "test_files.h"

namespace {

using pc::make_attribute;

class OffendingRecordTest : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        // Key 0: 2 bytes at 1; key 1: 2 bytes at 5 and 1 at 0.
        rekey::new_handle = create_and_open("new.fil", {{ALPHABETIC, 2, 1}, {NUMERIC, 2, 5, 1, 0}});
    }
    // Shows `count` bytes of `record` with kf_error as a refused add left it.
    void show(pc::HeadlessMachine& hm, const std::string& record, int count, int16_t error) {
        std::memcpy(rekey::record_buffer, record.data(), record.size());
        console::test_video_mode();
        hm.machine().window().set_window(1, 5, 80, 22);
        kf_error = error;
        rekey::show_offending_record(static_cast<int16_t>(count));
    }
};

TEST_F(OffendingRecordTest, TheRefusingKeysPartsAreWhiteOnRedAndControlBytesShowAsSigns) {
    pc::HeadlessMachine hm;
    std::string record = std::string("A\0\aBCDEFG", 9) + std::string(81, 'x');  // 90 bytes
    show(hm, record, 90, KF_E_ADD_DUPLICATE + 1);
    EXPECT_EQ(hm.text(1, 5, 9), "Aφ?BCDEFG");
    EXPECT_EQ(hm.text(1, 6, 11), "xxxxxxxxxx ") << "90 bytes: a full row and 10 cells";
    const auto red = make_attribute(pc::white, pc::red), plain = make_attribute(pc::light_grey, pc::black);
    EXPECT_EQ(hm.attribute_mismatch(1, 5, {"RPPPPRRPP"}, {{'R', red}, {'P', plain}}), "");
    EXPECT_EQ(hm.machine().window().attribute(), plain) << "plain colours afterwards";
}

TEST_F(OffendingRecordTest, AnotherFailureHighlightsTheFirstKeyAndMonochromeIsDarkGreyOnLightGrey) {
    pc::HeadlessMachine hm(pc::HeadlessOptions{7});
    show(hm, "ABCDEFG", 7, KF_E_WRITE);
    const auto grey = make_attribute(pc::dark_grey, pc::light_grey), plain = make_attribute(pc::light_grey, pc::black);
    EXPECT_EQ(hm.attribute_mismatch(1, 5, {"PGGPPPP"}, {{'G', grey}, {'P', plain}}), "");
    console::mono_display = 0;
}

}  // namespace
