# Sources of the capture side are added here.
