# R's side of the large-data benchmark (bench/run_all.sh, bench/large_data/run.sh):
# data.table's fread on THREADS threads, lm.fit of v1 on a constant and v2..v10 (the model
# matrix built first), the vectorised y <- log(v4) + v1*v6 - pnorm(v10), and saveRDS and
# readRDS of the data (no compression), each the best of three (fread of one run, as the
# engine's READ). Prints one "name seconds" line per figure.
# Usage: Rscript large_data.R FILE THREADS
args <- commandArgs(TRUE)
suppressMessages(library(data.table))
setDTthreads(as.integer(args[2]))
elapsed <- function(expr) system.time(expr)[["elapsed"]]
t_read <- elapsed(d <- fread(args[1]))
t_fit <- min(replicate(3, elapsed({
  X <- cbind(1, as.matrix(d[, 2:10]))
  fit <- lm.fit(X, d$v1)
})))
t_create <- min(replicate(3, elapsed(y <- log(d$v4) + d$v1 * d$v6 - pnorm(d$v10))))
# saveRDS and readRDS without compression of the data as a plain data frame, best of three.
f <- tempfile(fileext = ".rds")
frame <- as.data.frame(d)
t_save <- min(replicate(3, elapsed(saveRDS(frame, f, compress = FALSE))))
t_load <- min(replicate(3, elapsed(e <- readRDS(f))))
unlink(f)
cat(sprintf("r_rows %d\nr_read %.4f\nr_lmfit %.4f\nr_create %.4f\nr_save %.4f\nr_load %.4f\n",
            nrow(d), t_read, t_fit, t_create, t_save, t_load))
