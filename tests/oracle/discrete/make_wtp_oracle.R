# Reference values for the willingness-to-pay ratios WTP_I of ;WTP=wait/gcost,train[wait/gcost]
# after the conditional logit (iia_reference.txt, full.b) and the random regret logit
# (regret_reference.txt, rrm.b) of Rhs=gcost,wait;Rh2=one on travelmode.csv. Linear form:
# |-b_wait/b_gcost| in every situation. Regret form, at the chosen alternative and at train:
# |b_wait f_wait / (b_gcost f_gcost)| with f_k = sum over the other alternatives j of
# logistic(b_k (x_jk - x_ak)). Run from this folder: Rscript make_wtp_oracle.R (writes
# wtp_reference.txt).
options(digits = 17)
tm <- read.csv("travelmode.csv")
idx <- function(a) seq(a, nrow(tm), by = 4)
Y <- sapply(1:4, function(a) tm$choice[idx(a)])
X <- lapply(c("gcost", "wait"), function(v) sapply(1:4, function(a) tm[[v]][idx(a)]))
ref <- function(file, key) {
  l <- readLines(file); l <- l[startsWith(l, paste0(key, " "))]
  as.numeric(strsplit(sub(paste0(key, " "), "", l), " ")[[1]])
}
lin <- ref("iia_reference.txt", "full.b")
rrm <- ref("regret_reference.txt", "rrm.b")
chosen <- apply(Y, 1, which.max)
factor <- function(b, k, a) {
  x <- X[[k]]
  sapply(seq_len(nrow(x)), function(i) {
    others <- setdiff(1:4, a[i]); sum(plogis(b[k] * (x[i, others] - x[i, a[i]])))
  })
}
regret_ratio <- function(a) abs(rrm[2] * factor(rrm, 2, a) / (rrm[1] * factor(rrm, 1, a)))
out <- file("wtp_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor), out)
put("linear", abs(lin[2] / lin[1]))
put("regret.chosen", regret_ratio(chosen))
put("regret.train", regret_ratio(rep(2, nrow(Y))))
close(out)
