# Reference values for REGRESS;Alg=ST;Wts=w (tests/engine/linear/stepwise_test.cpp) on R's swiss
# data: Fertility on the other five variables with weights w = Infant.Mortality / 20 (scaled
# to mean 1, as the engine scales ;Wts). Each
# step is refitted with lm(weights = w); the deletion test is drop1(test = "F") and the entry
# test add1(test = "F") of the weighted fits, against qf(0.95, 1, m) with m = n - k - 1 (the
# first entry: the F of the weighted simple regression against m = n - p - 1). The sums of
# squares are weighted, about the weighted mean. Debian: r-base-core. Run from the source
# root:  Rscript tests/oracle/linear/make_weighted_stepwise_oracle.R
out <- "tests/oracle/linear/weighted_stepwise_reference.txt"
lines <- c("# written by make_weighted_stepwise_oracle.R",
           "# step_s: entered deleted (0 none, else the position among the candidates) k F SSE R2 Cp")
put <- function(key, v) lines <<- c(lines, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
data(swiss)
d <- swiss
d$w <- swiss$Infant.Mortality / 20
d$w <- d$w * nrow(d) / sum(d$w)  # scaled to mean 1, as the engine does
y <- d$Fertility; cand <- names(swiss)[-1]; n <- nrow(d); p <- length(cand)
ybar <- sum(d$w * y) / sum(d$w)
sst <- sum(d$w * (y - ybar)^2)
fit <- function(vars) lm(reformulate(if (length(vars)) vars else "1", "Fertility"), d, weights = w)
wsse <- function(m) sum(d$w * resid(m)^2)
s2full <- wsse(fit(cand)) / (n - p - 1)
crit <- function(k) qf(0.95, 1, min(n - k - 1, 32767))
F1 <- sapply(cand, function(v) { r2 <- summary(fit(v))$r.squared; (n - 2) * r2 / (1 - r2) })
inc <- character(0); entered <- 0; deleted <- 0
if (max(F1) >= crit(p)) { inc <- cand[which.max(F1)]; entered <- which.max(F1) }
for (s in 1:50) {
  m <- fit(inc); k <- length(inc); sse <- wsse(m)
  Fs <- ((sst - sse) / k) / (sse / (n - k - 1))
  put(paste0("wswiss_step_", s), c(entered, deleted, k, Fs, sse, 1 - sse / sst, sse / s2full + 2 * k - n))
  if (entered == deleted || s == 50 || k == p) break
  entered <- 0; deleted <- 0
  dr <- drop1(m, test = "F")[-1, ]
  if (nrow(dr) > 0 && min(dr$`F value`) <= crit(k)) {
    v <- rownames(dr)[which.min(dr$`F value`)]
    inc <- setdiff(inc, v); deleted <- match(v, cand)
  }
  out_vars <- setdiff(cand, inc)
  if (length(out_vars) > 0) {
    a <- add1(fit(inc), scope = as.formula(paste("~", paste(c(inc, out_vars), collapse = "+"))),
              test = "F")[-1, ]
    if (max(a$`F value`) > crit(length(inc))) {
      v <- rownames(a)[which.max(a$`F value`)]
      inc <- c(inc, v); entered <- match(v, cand)
    }
  }
}
m <- fit(inc)
put("wswiss_final_b", coef(m))
put("wswiss_final_se", sqrt(diag(vcov(m))))
writeLines(lines, out)
