#pragma once

// Where a drive's write cache ran out while a file was written through:
// preconditioning samples the bytes written once a second, and a drive whose
// cache fills writes at a lower rate from there on. The drop is found where
// the rate falls below two thirds of what it was before and stays there.
namespace model {

// One sample: the time since the writing started and the bytes written by
// then, both at the sample's end. Samples are in time order.
struct WriteSample {
  double seconds = 0.0;
  double bytes = 0.0;
};

struct CacheDrop {
  bool found = false;
  int sample = 0;          // the first slow sample, from 0
  double bytes = 0.0;      // written when it began
  double seconds = 0.0;    // since the writing started, when it began
  double before_bytes_per_second = 0.0;  // the median rate of the samples before it
  double after_bytes_per_second = 0.0;   // the median rate from it on
};

// The rate falls by more than a third at sample k when k's own rate and the
// median rate of every sample from k on are both below two thirds of the
// median rate of the samples before k; at least one sample before it and two
// from it on (the drop and one that confirms it). The first such k is the
// drop, found within one sample of where the rate stepped down: a sample
// the step falls inside is fast or slow, depending on its share of each.
CacheDrop find_cache_drop(const WriteSample* samples, int count);

// "the write cache ran out after 37.2 GB, 41 s" (GB of 10^9 bytes).
struct CacheDropText {
  char text[96] = {};
};
CacheDropText cache_drop_sentence(const CacheDrop& drop);

}  // namespace model
