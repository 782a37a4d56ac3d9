// Repeated measurements of one thing and the figures a benchmark prints of them.
#pragma once

#include <algorithm>
#include <vector>

namespace vireon::bench {

class Samples {
public:
    void Add(double value) { values_.push_back(value); }
    bool Empty() const { return values_.empty(); }
    std::size_t Count() const { return values_.size(); }

    double Min() const {
        return values_.empty() ? 0 : *std::min_element(values_.begin(), values_.end());
    }
    double Max() const {
        return values_.empty() ? 0 : *std::max_element(values_.begin(), values_.end());
    }
    // The middle value; of an even count, the mean of the two middle ones.
    double Median() const {
        if (values_.empty())
            return 0;
        std::vector<double> sorted = values_;
        std::sort(sorted.begin(), sorted.end());
        std::size_t mid = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
    }

private:
    std::vector<double> values_;
};

}  // namespace vireon::bench
