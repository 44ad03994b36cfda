// Releases as a product names them: which texts are releases, how two compare, and that a block
// carries the release and the configuration files and refuses what is none.
#include "product.h"

#include <gtest/gtest.h>

namespace {

struct OrderCase {
    const char *name;
    const char *a;
    const char *b;
    int order; // of a against b
};
void PrintTo(const OrderCase &c, std::ostream *out) {
    *out << c.name;
}

class ReleaseOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ReleaseOrder, ComparesNumberByNumber) {
    const OrderCase &c = GetParam();
    ASSERT_TRUE(isReleaseText(c.a) && isReleaseText(c.b));
    EXPECT_EQ(compareReleases(c.a, c.b), c.order);
    EXPECT_EQ(compareReleases(c.b, c.a), -c.order);
}

INSTANTIATE_TEST_SUITE_P(Releases, ReleaseOrder,
                         ::testing::Values(OrderCase{"same", "1.0.2", "1.0.2", 0},
                                           OrderCase{"missingIsZero", "1.0", "1.0.0", 0},
                                           OrderCase{"leadingZeros", "1.02", "1.2", 0},
                                           OrderCase{"patch", "1.0.2", "1.0.10", -1},
                                           OrderCase{"minorBeforePatch", "1.1", "1.0.99", 1},
                                           OrderCase{"longer", "2.1", "2.1.0.1", -1},
                                           OrderCase{"nineDigits", "999999999", "1000000.0", 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReleaseText, DottedNumbersOnly) {
    for (const char *good : {"1", "1.0.2", "2.1", "0.0.0.1", "123456789"})
        EXPECT_TRUE(isReleaseText(good)) << good;
    for (const char *bad : {"", ".", "1.", ".1", "1..2", "1.0-beta", "v1", "1 .2", "1234567890"})
        EXPECT_FALSE(isReleaseText(bad)) << bad;
}

TEST(ReleaseBlock, CarriesTheReleaseAndTheConfigurationFiles) {
    Product p = builtinProduct();
    p.release = "1.0.2";
    p.config = {"settings.ini", "colours.cfg"};
    const std::vector<uint8_t> block = assembleProductBlock(encodeProductBody(p), {}, 1);
    ProductBlock read;
    decodeProductBlock(block.data(), block.size(), read);
    ASSERT_EQ(read.state, ProductBlock::valid) << read.fault;
    EXPECT_EQ(read.product.release, "1.0.2");
    EXPECT_EQ(read.product.config, p.config);
    // What no installer could use is damage, not a release or a file of the destination.
    for (const auto &[release, config] :
         {std::pair<std::string, std::string>{"1.0-beta", "settings.ini"}, {"1.0", "../etc/x"}}) {
        Product bad = p;
        bad.release = release;
        bad.config = {config};
        const std::vector<uint8_t> damaged = assembleProductBlock(encodeProductBody(bad), {}, 1);
        decodeProductBlock(damaged.data(), damaged.size(), read);
        EXPECT_EQ(read.state, ProductBlock::damaged) << release << " " << config;
    }
}

} // namespace
