#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

// The places a reader jumped from, for the way back and forward again, as a browser keeps
// them: a new jump drops the places ahead, and only the latest places are kept.
template <class Place> class ViewHistory
{
  public:
    static constexpr size_t LIMIT = 100;

    // A jump away from left.
    void record(Place left)
    {
        ahead_.clear();
        behind_.push_back(std::move(left));
        if (behind_.size() > LIMIT)
            behind_.pop_front();
    }
    // The place to go back to, from here; none at the start.
    std::optional<Place> back(Place here) { return step(behind_, ahead_, std::move(here)); }
    // The place to go forward to again, from here; none at the end.
    std::optional<Place> forward(Place here) { return step(ahead_, behind_, std::move(here)); }
    void clear()
    {
        behind_.clear();
        ahead_.clear();
    }
    size_t behind() const { return behind_.size(); }
    size_t ahead() const { return ahead_.size(); }

  private:
    static std::optional<Place> step(std::deque<Place> &from, std::deque<Place> &to, Place here)
    {
        if (from.empty())
            return std::nullopt;
        Place there = std::move(from.back());
        from.pop_back();
        to.push_back(std::move(here));
        if (to.size() > LIMIT)
            to.pop_front();
        return there;
    }

    std::deque<Place> behind_;
    std::deque<Place> ahead_;
};
