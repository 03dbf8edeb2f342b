// FFmpeg bound at run time through the shim: the binding, its failures, and
// the sound and video characters decoded through it.
#include <gtest/gtest.h>

#include <string>

#include "AudioVideo.h"

namespace {

// The shim the build made; binding is process-wide, so each test that needs
// another outcome runs in a fresh process.
void BindShim() {
  SetAudioVideoLibrary(KINETOR_FFSHIM);
  ASSERT_EQ(InitializeAudioVideo(), 1) << LayAudioVideoFailure();
}

TEST(AudioVideo, BindsEveryEntryPoint) {
  BindShim();
  void** slots = reinterpret_cast<void**>(&AudioVideo);
  for (int i = 0; i < AudioVideoEntryCount; i++) EXPECT_NE(slots[i], nullptr) << i;
  EXPECT_STREQ(LayAudioVideoFailure(), "");
  for (AVCodecID id : {AV_CODEC_ID_FLV1, AV_CODEC_ID_FLASHSV, AV_CODEC_ID_FLASHSV2, AV_CODEC_ID_VP6F,
                       AV_CODEC_ID_VP6A, AV_CODEC_ID_H264, AV_CODEC_ID_MP3, AV_CODEC_ID_ADPCM_SWF,
                       AV_CODEC_ID_NELLYMOSER})
    EXPECT_NE(AudioVideo.avcodec_find_decoder(id), nullptr) << id;
  // Bound for good: a later library setting changes nothing.
  SetAudioVideoLibrary("/nonexistent/ffmpeg.so");
  EXPECT_EQ(InitializeAudioVideo(), 1);
}

// Without the library, or with a library that lacks an entry point, nothing
// is bound and the reason is told; a later attempt with the shim succeeds.
TEST(AudioVideoDeathTest, MissingLibraryOrEntryPointFailsPlainly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetAudioVideoLibrary("/nonexistent/lib/ffmpeg.so");
        int missing = InitializeAudioVideo();
        std::string why = LayAudioVideoFailure();
        SetAudioVideoLibrary("libz.so.1");
        int lacking = InitializeAudioVideo();
        std::string lacks = LayAudioVideoFailure();
        SetAudioVideoLibrary(KINETOR_FFSHIM);
        int again = InitializeAudioVideo();
        bool ok = !missing && why.find("/nonexistent/lib/ffmpeg.so") != std::string::npos && !lacking &&
                  lacks == "no entry point avcodec_register_all" && again && AudioVideoActive;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
