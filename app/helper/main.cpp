// The picture helper: draws artwork and decodes the pictures of working files for the program,
// one job at a time, in a process of its own with its memory bounded.
#include <cstdint>
#include <span>
#include <vector>

#include "drawing/draw.h"
#include "drawing/picture_helper.h"
#include "listed/workfile_picture.h"
#include "platform/helper_serve.h"

namespace {

std::vector<std::uint8_t> answer(std::span<const std::uint8_t> request) {
  if (request.empty()) return {};
  const auto payload = request.subspan(1);
  switch (static_cast<skein::PictureJob>(request[0])) {
    case skein::PictureJob::Art:
      return skein::answer_art_job(payload);
    case skein::PictureJob::Workfile:
      return skein::answer_workfile_job(payload);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  return skein::serve_helper(argc, argv, answer);
}
