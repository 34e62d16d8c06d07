// Series cloning: a whole series with or without its images, and every n-th
// image of a series into another, with the in-memory series references and
// the refusals of bad positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "study/image_mathematics.h"
#include "tests/study/study_nodes_fixture.h"

using namespace study_nodes;

namespace {

// Builds series of numbered images so that the tests can tell from the numbers alone which images
// were copied. Each test runs once for each database name listed at the end of the file.
class ImageMathematics : public StudyNodesTest {
protected:
    // A series of images numbered 1 to count; the last hidden ones follow
    // the children in the walk.
    static series_tree_ref numbered_series(int count, int hidden = 0);
};

// With count 10 and hidden 2, images 1 to 8 become children and 9 and 10 go in through
// add_hidden_image. A count of 0 gives a series without images.
series_tree_ref ImageMathematics::numbered_series(int count, int hidden) {
    series_tree_ref s = series("4");
    s->set_attribute(wk::series.series_description, "AP knee");
    for (int n = 1; n <= count; ++n) {
        // The qualified name is needed because the variable being declared is also called image
        // and hides the helper in its own initializer.
        image_tree_ref image = StudyNodesTest::image(std::to_string(n).c_str());
        if (n > count - hidden) {
            image->set_hidden(1);
            s->add_hidden_image(image);
        } else {
            s->add_image_to_tail(image);
        }
    }
    return s;
}

// Collects hidden images as well as children. A failed gather gives an empty list, so it shows up
// as a mismatch wherever images are expected.
std::vector<std::string> numbers(series_tree_class& s) {
    series_image_list images;
    std::vector<std::string> out;
    if (s.gather_all_images(images) == 0)
        for (const image_tree_ref& i : images) out.push_back(i->get_image_number());
    return out;
}

TEST_P(ImageMathematics, CloneSeriesCopiesTheNodeAndTakesTheNextLocalReference) {
    series_tree_ref source = numbered_series(3);
    series_tree_ref first, second, empty;
    // The last argument decides whether the images come along: 1 copies all three, 0 leaves the
    // clone without children.
    ASSERT_EQ(image_mathematics_class::clone_series(source, first, 1), 0);
    ASSERT_EQ(image_mathematics_class::clone_series(source, second, 0), 0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->get_series_ref(), first->get_series_ref() + 1);
    // Only an upper bound is checked for the first reference, so the test does not depend on an
    // exact starting value; the line above checks the step of one.
    EXPECT_LE(first->get_series_ref(), -999990);
    EXPECT_STREQ(first->get_series_description(), "AP knee");
    EXPECT_EQ(numbers(*first), (std::vector<std::string>{"1", "2", "3"}));
    // Copies, not the source's nodes.
    image_tree_ref original, copy;
    source->get_first_image(original);
    first->get_first_image(copy);
    EXPECT_NE(original.get(), copy.get());
    EXPECT_EQ(second->get_number_of_children(), 0);

    rq_log_capture cap;
    EXPECT_EQ(image_mathematics_class::clone_series(series_tree_ref(), empty, 1), -1);
    EXPECT_FALSE(empty);
}

TEST_P(ImageMathematics, EveryNthImageFromStartAlongTheWalk) {
    struct nth_case {
        int32_t start, interval;
        std::vector<std::string> copied;
    };
    // Start is a position counted from 1 and interval is the step: 2 and 3 over ten images give 2,
    // 5, 8. A start of 0 picks the same images as 1 would, and a start past the end copies nothing
    // yet still returns 0.
    const nth_case cases[] = {
        {2, 3, {"2", "5", "8"}},
        {1, 1, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {0, 4, {"1", "5", "9"}},
        {10, 5, {"10"}},
        {11, 1, {}},
    };
    // Images 9 and 10 are hidden: the walk still counts them.
    series_tree_ref source = numbered_series(10, 2);
    for (const nth_case& c : cases) {
        series_tree_ref destination = numbered_series(0);
        ASSERT_EQ(image_mathematics_class::clone_every_nth_image_in_series(source, c.interval, c.start, destination),
                  0)
            << c.start << " " << c.interval;
        // The children are read directly because hidden source images must arrive as children too:
        // the case 1, 1 expects 9 and 10 among them.
        std::vector<std::string> got;
        for (int32_t i = 0; i < destination->get_number_of_children(); ++i)
            got.push_back(dynamic_cast<image_tree_class*>(destination->child_at(i))->get_image_number());
        EXPECT_EQ(got, c.copied) << c.start << " " << c.interval;
    }
}

TEST_P(ImageMathematics, BadPositionsAndMissingSeriesLeaveTheDestinationAlone) {
    series_tree_ref source = numbered_series(4);
    // One image is already in the destination, so the final count of 1 shows that none of the
    // failed calls added or removed any.
    series_tree_ref destination = numbered_series(1);
    struct bad_case {
        int32_t start, interval;
        const char* line;
    };
    // The expected texts must match the logged line exactly, including the missing space before
    // "or". A start of -1 is refused although 0 is accepted.
    const bad_case cases[] = {
        {-1, 2, ":start image position is invalid -1or interval  2"},
        {1, 0, ":start image position is invalid 1or interval  0"},
    };
    for (const bad_case& c : cases) {
        rq_log_capture cap;
        EXPECT_EQ(image_mathematics_class::clone_every_nth_image_in_series(source, c.interval, c.start, destination),
                  -1);
        EXPECT_TRUE(rq_logged(cap, 'E', c.line)) << cap.text();
    }
    rq_log_capture cap;
    EXPECT_EQ(image_mathematics_class::clone_every_nth_image_in_series(source, 1, 1, series_tree_ref()), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ":destination series is null when trying to clone a series")) << cap.text();
    // An empty source is an error, unlike a start past the end of a filled one: the gathering
    // fails first and the cloning then logs its own line.
    EXPECT_EQ(image_mathematics_class::clone_every_nth_image_in_series(numbered_series(0), 1, 1, destination), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "series_tree::gather_all_images: could not get first image")) << cap.text();
    EXPECT_TRUE(rq_logged(cap, 'E', ":couldn't gather images")) << cap.text();
    EXPECT_EQ(destination->get_number_of_children(), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, ImageMathematics, ::testing::Values("sqlite", "pg"));

}  // namespace
