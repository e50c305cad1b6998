# Tests of this side are added here.
