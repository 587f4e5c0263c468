# Fixtures for the READ and IMPORT tests, written by R's own writers so that the files are
# what users bring. Run from this folder: Rscript make_fixtures.R
#   mtcars.csv           write.csv without row names (11 variables, 32 rows)
#   mtcars_values.txt    every cell of mtcars as R holds it (%.17g), by rows
#   mtcars_rownames.csv  write.csv with row names (the car names become labels)
#   survey.csv           write.csv with row names and the headings "Income in dollars",
#                        "MY-VAR" and "Age" (NA for a missing value)
#   mtcars_csv2.csv      write.csv2 without row names: ";" separators, decimal commas
#   mtcars_double.bin    writeBin of the rows of mtcars as 8-byte doubles
#   mtcars_single.bin    writeBin of the rows as 4-byte singles
#   mtcars_single.txt    the singles as R reads them back (%.17g)
#   blanks.dat           fixed columns (2F5.2) with blank fields, for ;BLANKS
options(digits = 15)
write.csv(mtcars, "mtcars.csv", row.names = FALSE)
writeLines(apply(as.matrix(mtcars), 1, function(r) paste(sprintf("%.17g", r), collapse = " ")),
           "mtcars_values.txt")
write.csv(mtcars, "mtcars_rownames.csv")

survey <- data.frame(`Income in dollars` = c(52000.5, 61000, NA, 38500.25),
                     `MY-VAR` = c(1.5, -2, 3.25, 0),
                     Age = c(34L, 51L, 29L, 62L),
                     check.names = FALSE,
                     row.names = c("Austria", "Belgium", "Czechia", "Denmark"))
write.csv(survey, "survey.csv")

write.csv2(mtcars, "mtcars_csv2.csv", row.names = FALSE)

m <- as.vector(t(as.matrix(mtcars)))
writeBin(m, "mtcars_double.bin", size = 8, endian = "little")
writeBin(m, "mtcars_single.bin", size = 4, endian = "little")
con <- file("mtcars_single.bin", "rb")
singles <- readBin(con, "double", n = length(m), size = 4, endian = "little")
close(con)
writeLines(apply(matrix(singles, ncol = 11, byrow = TRUE), 1,
                 function(r) paste(sprintf("%.17g", r), collapse = " ")),
           "mtcars_single.txt")

# ;BLANKS with (2F5.2): "12   " reads 120 (trailing blanks are zeros, no point: / 100),
# "  1 2" reads 0.12, an all-blank field is missing, "3.5  " keeps its point (3.5), " . "
# is missing.
blanks <- c("12     1 2",
            "     3.5  ",
            "  .   -125",
            "1.25 99999")
writeLines(blanks, "blanks.dat")
