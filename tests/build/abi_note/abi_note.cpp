/*
 * Puts a copy of a sample before all the others.
 */
#include <vector>

struct Sample {
  double value;
  int count;
};

void insert_first(std::vector<Sample>& samples, const Sample& sample) {
  samples.insert(samples.begin(), sample);
}
