#include <gtest/gtest.h>

#include "image/dib.h"

TEST(Dib, NewPictureIsEmpty)
{
    CDib dib;
    EXPECT_EQ(dib.m_ppMatrix, nullptr);
    EXPECT_EQ(dib.GetPictureNumber(), 1);
}
