// The memory stream: reading, writing, seeking, sizing and copying.
#include "platform/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Exceptions.h"

using namespace lumbra::platform;

TEST(MemoryStream, ReadsWritesAndSeeks) {
  TMemoryStream s;
  EXPECT_EQ(s.Write("hello", 5), 5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Size(), 5);
  s.SetPosition(1);
  s.WriteBuffer("EL", 2);
  EXPECT_EQ(s.Seek(-1, soEnd), 4);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 1);  // only what is left
  EXPECT_EQ(buf[0], 'o');
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_THROW(s.ReadBuffer(buf, 1), EFileError);
  s.Seek(2, soBeginning);
  s.Seek(5, soCurrent);
  s.WriteBuffer("!", 1);  // past the end: the gap is zero-filled
  EXPECT_EQ(std::string(s.Bytes().begin(), s.Bytes().end()), std::string("hELlo\0\0!", 8));
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.Seek(-10, soCurrent), 0);

  TMemoryStream copy;
  copy.WriteBuffer(">", 1);
  EXPECT_EQ(copy.CopyFrom(s, 0), 3);  // all of s, from its beginning
  s.SetPosition(1);
  EXPECT_EQ(copy.CopyFrom(s, 2), 2);
  EXPECT_EQ(std::string(copy.Bytes().begin(), copy.Bytes().end()), ">hELEL");
  EXPECT_THROW(copy.CopyFrom(s, 1), EFileError);  // s is at its end

  TMemoryStream loaded;
  loaded.LoadFromStream(copy);
  EXPECT_EQ(loaded.Size(), 6);
  EXPECT_EQ(loaded.Position(), 0);  // ready to be read
  loaded.Clear();
  EXPECT_EQ(loaded.Size(), 0);
  EXPECT_EQ(loaded.Position(), 0);
}
