// Names parameterised cases after their `name` field.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct CaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param> &p) const
    {
        return p.param.name;
    }
};
